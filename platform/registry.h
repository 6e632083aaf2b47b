// The registry under HKEY_CURRENT_USER: the program's own key, spelled here
// once, and the few reads and writes the program makes in it. Each key comes
// in its owner and closes with it. Windows only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/win32.h"
#include "platform/winHandles.h"

// The program's key; the settings are its values.
inline constexpr char kSettingsKey[] = "Software\\Lumvex\\";

// `path` under HKEY_CURRENT_USER with `access`: an empty owner when it cannot
// be opened. MAXIMUM_ALLOWED asks for what the key's access list gives.
UniqueRegKey OpenUserKey(const char* path, REGSAM access);
UniqueRegKey OpenUserKey(const wchar_t* path, REGSAM access);
// Opens `path`, making it first when it is not there.
UniqueRegKey CreateUserKey(const char* path, REGSAM access);

enum class ValueRead { kRead, kMissing, kUnreadable };
// Four bytes, whatever type they are stored as. A value of any other size is
// unreadable and leaves `out` as it was: a short one would otherwise be read
// with stray zero bytes.
ValueRead ReadFourBytes(HKEY key, const char* name, void* out);
// A REG_DWORD of four bytes; anything else leaves `out` as it was.
bool ReadDword(HKEY key, const char* name, std::uint32_t& out);
// Four bytes stored as a REG_DWORD.
bool WriteDword(HKEY key, const char* name, const void* fourBytes);
inline bool WriteDword(HKEY key, const char* name, std::uint32_t value) { return WriteDword(key, name, &value); }

// A REG_SZ or REG_EXPAND_SZ as stored (nothing expanded), up to its first
// zero; nothing when it is missing, of another type or unreadable.
std::optional<std::wstring> ReadText(HKEY key, const wchar_t* name);
bool WriteText(HKEY key, const wchar_t* name, const std::wstring& text);  // REG_SZ
