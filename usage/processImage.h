// A process's program file, for naming the owners of the paid bytes' ports
// (usage/portOwners.h). Each binds its library's functions at run time, one
// library a file. Windows only.
#pragma once

#include <string>

#include "platform/win32.h"

// QueryFullProcessImageNameW (Vista on): the path in the Win32 form; false
// without it or when it fails.
bool FullImageName(HANDLE process, std::wstring& path);
// Before Vista, from psapi: the image's device path (GetProcessImageFileNameW,
// XP on), else the main module's path (GetModuleFileNameExW); false when neither tells.
bool PsapiImageName(HANDLE process, std::wstring& path);
