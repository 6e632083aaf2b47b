/*
 * Opens keys under HKEY_CURRENT_USER and reads and writes values of the keys it is handed. The
 * openers let the system fill an owner through Out() and return it, or an empty one on failure, so
 * the error code is not passed on. The readers fetch into locals and hand a value over only after
 * its checks pass.
 */
#include "platform/registry.h"

#include <cstring>
#include <cwchar>

UniqueRegKey OpenUserKey(const char* path, REGSAM access) {
  UniqueRegKey key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, access, key.Out()) != ERROR_SUCCESS) return {};
  return key;
}

UniqueRegKey OpenUserKey(const wchar_t* path, REGSAM access) {
  UniqueRegKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, access, key.Out()) != ERROR_SUCCESS) return {};
  return key;
}

UniqueRegKey CreateUserKey(const char* path, REGSAM access) {
  UniqueRegKey key;
  // A key that already exists is opened with its values kept.
  if (RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, key.Out(),
                      nullptr) != ERROR_SUCCESS)
    return {};
  return key;
}

ValueRead ReadFourBytes(HKEY key, const char* name, void* out) {
  unsigned char buffer[4] = {};
  DWORD size = sizeof buffer;
  const LONG rc = RegQueryValueExA(key, name, nullptr, nullptr, buffer, &size);
  if (rc == ERROR_FILE_NOT_FOUND) return ValueRead::kMissing;
  // A longer value fails with ERROR_MORE_DATA, a shorter one succeeds with a smaller size; both
  // end here.
  if (rc != ERROR_SUCCESS || size != sizeof buffer) return ValueRead::kUnreadable;
  std::memcpy(out, buffer, sizeof buffer);
  return ValueRead::kRead;
}

bool ReadDword(HKEY key, const char* name, std::uint32_t& out) {
  DWORD value = 0, type = 0, size = sizeof value;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value)
    return false;
  out = value;
  return true;
}

bool WriteDword(HKEY key, const char* name, const void* fourBytes) {
  return RegSetValueExA(key, name, 0, REG_DWORD, static_cast<const BYTE*>(fourBytes), 4) == ERROR_SUCCESS;
}

std::optional<std::wstring> ReadText(HKEY key, const wchar_t* name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  // One character more than stored: a value without its zero still ends in one.
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  // The spare character is not offered to the system, so it stays zero. A value that grew since
  // its size was asked makes this read fail, and nothing is returned.
  DWORD got = size;
  if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &got) != ERROR_SUCCESS)
    return std::nullopt;
  text.resize(std::wcslen(text.c_str()));
  return text;
}

bool WriteText(HKEY key, const wchar_t* name, const std::wstring& text) {
  // The length is in bytes and counts the closing zero: "ab" gives 6.
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}
