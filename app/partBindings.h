// The shell's calls into the packet filter and the popup.
#pragma once

#include "shellServices.h"

FilterServices PacketFilterServices();
PopupServices StatPopupServices();

// The system check's probes (systemCheckProbeWin32.cpp).
void PrepareSystemCheck(SystemCheckAnswers* answers, bool fromTray);
void ProbeSystem(SystemCheckAnswers* answers, unsigned sampleSeconds, void (*secondsLeft)(unsigned));
// Its look at Windows itself (systemCheckWindowsWin32.cpp).
void ReadWindowsVersion(SystemCheckAnswers* answers);
void ReadAdministrator(SystemCheckAnswers* answers);
