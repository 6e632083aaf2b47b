// The settings as stored in the registry, and the program paths they need.
// Portable; app/settings.cpp does the registry and kernel calls.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "trayState.h"

inline constexpr char kSettingsKey[] = "Software\\Lumvex\\";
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

// Paths are UTF-16, so any folder name works whatever the ANSI code page.
// Reads a string whose length is not known in advance from a call with
// GetModuleFileNameW's contract: it copies at most size - 1 characters plus a
// zero and returns the length, or returns size when the text did not fit
// (truncated), or 0 on failure. The buffer grows until the text fits, up to
// maxSize characters. Nothing (no truncated text) on failure.
using TruncatingFill = std::function<std::uint32_t(wchar_t* buffer, std::uint32_t size)>;
std::optional<std::wstring> ReadWholeString(const TruncatingFill& fill, std::uint32_t maxSize = 65536,
                                            std::uint32_t firstSize = 260);

// Same with GetFullPathNameW's contract: returns the length when the text fit,
// else the size it needs including the zero, or 0 on failure.
using SizingFill = std::function<std::uint32_t(wchar_t* buffer, std::uint32_t size)>;
std::optional<std::wstring> ReadSizedString(const SizingFill& fill, std::uint32_t maxSize = 65536,
                                            std::uint32_t firstSize = 260);

// The folder part of a full path, with its trailing backslash: the path cut
// at fileNameAt, where the system says the file name begins (the last
// backslash byte need not be the place on every code page). Empty when there
// is no folder part.
std::wstring DirectoryOfPath(std::wstring_view fullPath, std::size_t fileNameAt);
