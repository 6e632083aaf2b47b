// The one way this project includes <windows.h>: lean, without the min/max
// macros, for Vista and later (the build defines WIN32_LEAN_AND_MEAN, NOMINMAX
// and _WIN32_WINNT; this header repeats them for tools that do not).
#pragma once
#ifndef _WIN32
#error "platform/win32.h is for the Windows build only"
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#endif
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>
