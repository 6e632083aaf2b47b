/*
 * Keeps one table of outside calls, which SetShellServices replaces whole and Services lends by
 * reference, so a reference already held shows a later replacement.
 */
#include "shellServices.h"

#include "platform/wideText.h"
#include "texts/texts.h"

namespace {

ShellServices g_services;

BOOL SystemNotifyIcon(DWORD message, NOTIFYICONDATAW* data) { return Shell_NotifyIconW(message, data); }
int SystemMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
  return MessageBoxW(owner, text, caption, type);
}

}  // namespace

ShellServices WithSystemCalls(ShellServices services) {
  if (!services.notifyIcon) services.notifyIcon = SystemNotifyIcon;
  if (!services.messageBox) services.messageBox = SystemMessageBox;
  return services;
}

void SetShellServices(const ShellServices& services) { g_services = services; }
const ShellServices& Services() { return g_services; }

// Needs a table whose messageBox is set, as WithSystemCalls leaves it: the default table holds
// null there.
int ShellMessageBox(const char* text, UINT type) {
  return g_services.messageBox(nullptr, WideFromCp1251(text).c_str(), texts::kProgramName, type);
}
