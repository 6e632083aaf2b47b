#include "shellServices.h"

namespace {

ShellServices g_services;

BOOL SystemNotifyIcon(DWORD message, NOTIFYICONDATAW* data) { return Shell_NotifyIconW(message, data); }

}  // namespace

ShellServices WithSystemCalls(ShellServices services) {
  if (!services.notifyIcon) services.notifyIcon = SystemNotifyIcon;
  return services;
}

void SetShellServices(const ShellServices& services) {
  g_services = services;
  SetMessageBoxCall(services.messageBox);
}
const ShellServices& Services() { return g_services; }
