// The settings as stored in the registry, and the Run-key command.
// Portable; app/settings.cpp and app/autorun.cpp make the registry calls
// (the key itself is platform/registry.h's).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "trayState.h"

inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kRunValueName[] = L"Lumvex";
inline constexpr char kAutoRunValue[] = "AutoRun";
inline constexpr char kInetEnableValue[] = "InetEnable";
inline constexpr char kInternetAddrValue[] = "InternetAddr";

// The three REG_DWORD values, as raw 4-byte buffers.
struct StoredSettings {
  std::uint32_t autoRun = 0;
  std::uint32_t inetEnable = 0;
  std::array<unsigned char, 4> internetAddr{};

  bool operator==(const StoredSettings&) const = default;
};

// Any non-zero value means on; the reserved bytes pass through untouched.
void DecodeSettings(const StoredSettings& stored, AppState& state);
// The settings are written as 0 or 1; a timed opening counts as closed.
StoredSettings EncodeSettings(const AppState& state);

// The Run-key data (and the task's action): the program path in double
// quotes, no arguments.
std::wstring QuotedRunCommand(std::wstring_view programPath);

// The program a Run-key command starts: the quoted part of a command that
// begins with a quote, else the whole command; empty when there is none.
std::wstring RunCommandProgram(std::wstring_view command);
