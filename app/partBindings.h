// The shell's calls into the packet filter and the popup.
#pragma once

#include "shellServices.h"

FilterServices PacketFilterServices();
PopupServices StatPopupServices();
