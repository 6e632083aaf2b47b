// Fill the shell's calls into the packet filter and the popup.
#pragma once

#include "shellServices.h"

void BindPacketFilter(ShellServices& services);
void BindStatPopup(ShellServices& services);
