/*
 * Supplies the default service table, where the tray icon call goes to the system and an entry
 * already set is kept.
 */
#include "shellServices.h"

namespace {

BOOL SystemNotifyIcon(DWORD message, NOTIFYICONDATAW* data) { return Shell_NotifyIconW(message, data); }

}  // namespace

ShellServices WithSystemCalls(ShellServices services) {
  if (!services.notifyIcon) services.notifyIcon = SystemNotifyIcon;
  return services;
}

const ShellServices& ShellServices::System() {
  static const ShellServices system = WithSystemCalls(ShellServices{});
  return system;
}
