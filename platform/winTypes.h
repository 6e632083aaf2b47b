// The basic Windows types that portable code names (DWORD, HANDLE, HWND, ...):
// the platform's own in the Windows build, stand-ins of the same shape natively.
#pragma once
// The platform's names, spelled as the platform does:
// NOLINTBEGIN(readability-identifier-naming, bugprone-reserved-identifier)

#ifdef _WIN32
#include "platform/win32.h"
#else
#include <cstdint>

#define WINAPI

using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using BOOL = int;
using PBYTE = BYTE*;
using PDWORD = DWORD*;
using PULONG = ULONG*;
using HANDLE = void*;
using PHANDLE = HANDLE*;
using HMODULE = void*;
struct HWND__;
using HWND = HWND__*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
// NOLINTEND(readability-identifier-naming, bugprone-reserved-identifier)
#endif
