/*
 * Shows message boxes through one replaceable call, converting code page 1251 text to UTF-16
 * first.
 */
#include "platform/messageBox.h"

#include "platform/wideText.h"
#include "texts/texts.h"

namespace {

// MessageBoxW is declared WINAPI, which on 32-bit x86 is not the calling convention of a plain
// MessageBoxCall pointer; this wrapper bridges the two.
int SystemMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
  return MessageBoxW(owner, text, caption, type);
}

}  // namespace

const MessageBoxCalls& MessageBoxCalls::System() {
  static const MessageBoxCalls system{.show = SystemMessageBox};
  return system;
}

int ShowMessageBox(const char* text, UINT type) { return OwnedMessageBox(nullptr, WideFromCp1251(text).c_str(), type); }

int OwnedMessageBox(HWND owner, const wchar_t* text, UINT type) {
  // The route monitor's thread shows boxes too: the seam is read atomically.
  return Seam<MessageBoxCalls>::Current().show(owner, text, texts::kProgramName, type);
}
