// The shell's calls into the packet filter and the popup.
#pragma once

#include "shellServices.h"

FilterServices PacketFilterServices();
PopupServices StatPopupServices();

// The system check's probes (systemCheckProbeWin32.cpp).
void PrepareSystemCheck(SystemCheckAnswers* answers, bool fromTray);
void ProbeSystem(SystemCheckAnswers* answers, unsigned sampleSeconds, void (*secondsLeft)(unsigned));
// Its echo to each family's default gateway on interface `index`, into
// answers->echo4 and echo6 (systemCheckEchoWin32.cpp); the gateways found,
// for telling their replies among what the receive-all sockets take.
struct GatewayEcho {
  bool have4 = false, have6 = false;
  std::uint32_t gateway4 = 0;  // network order
  sockaddr_in6 gateway6{};
};
GatewayEcho EchoGateways(SystemCheckAnswers* answers, DWORD index, bool v4, bool v6);
// Its look at Windows itself (systemCheckWindowsWin32.cpp).
void ReadWindowsVersion(SystemCheckAnswers* answers);
void ReadAdministrator(SystemCheckAnswers* answers);
