// Loading a library of the system from the system folder only. Windows only.
#pragma once

#include "platform/win32.h"

// Null when it is not there.
HMODULE LoadSystemLibrary(const char* name);
