// Setting a dialog item's text only when it changes: an unchanged text would
// still be redrawn, and the popup refreshes twice a second.
#pragma once

#include "platform/win32.h"

void SetItemTextIfChanged(HWND dialog, int id, const char* text);
