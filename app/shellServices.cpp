#include "shellServices.h"

namespace {

ShellServices g_services;

BOOL SystemNotifyIcon(DWORD message, NOTIFYICONDATAA* data) { return Shell_NotifyIconA(message, data); }
int SystemMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  return MessageBoxA(owner, text, caption, type);
}

}  // namespace

ShellServices WithSystemCalls(ShellServices services) {
  if (!services.notifyIcon) services.notifyIcon = SystemNotifyIcon;
  if (!services.messageBox) services.messageBox = SystemMessageBox;
  return services;
}

void SetShellServices(const ShellServices& services) { g_services = services; }
const ShellServices& Services() { return g_services; }
