// lumvex.exe: binds the packet filter and the popup to the shell and runs it.
#include "mainWindow.h"
#include "partBindings.h"
#include "systemCheckRun.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  const ShellServices services{.filter = PacketFilterServices(), .popup = StatPopupServices()};
  if (CommandLineAsksCheck(GetCommandLineW())) return RunSystemCheckCommand(instance, services);
  return RunLumvex(instance, services);
}
