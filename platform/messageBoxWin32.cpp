#include "platform/messageBox.h"

#include <atomic>

#include "platform/wideText.h"
#include "texts/texts.h"

namespace {

int SystemMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
  return MessageBoxW(owner, text, caption, type);
}

// Read by the route monitor's thread too.
std::atomic<MessageBoxCall> g_call{SystemMessageBox};

}  // namespace

void SetMessageBoxCall(MessageBoxCall call) { g_call.store(call ? call : SystemMessageBox); }

int ShowMessageBox(const char* text, UINT type) { return OwnedMessageBox(nullptr, WideFromCp1251(text).c_str(), type); }

int OwnedMessageBox(HWND owner, const wchar_t* text, UINT type) {
  return g_call.load()(owner, text, texts::kProgramName, type);
}
