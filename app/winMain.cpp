// lumvex.exe: binds the packet filter and the popup to the shell and runs it.
#include "mainWindow.h"
#include "partBindings.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  return RunLumvex(instance, {.filter = PacketFilterServices(), .popup = StatPopupServices()});
}
