#include "settings.h"

#include <cstring>

#include "autorun.h"
#include "platform/winHandles.h"
#include "settingsCodec.h"
#include "shellServices.h"
#include "shellTexts.h"

namespace {

// A 4-byte value, read without regard to its stored type; nothing when it is
// missing or does not fit, so a failed read never leaves stray bytes behind.
template <typename T>
bool QueryFourBytes(HKEY key, const char* name, T& out) {
  static_assert(sizeof(T) == 4);
  unsigned char buffer[4] = {};
  DWORD size = sizeof buffer;
  if (RegQueryValueExA(key, name, nullptr, nullptr, buffer, &size) != ERROR_SUCCESS) return false;
  std::memcpy(&out, buffer, sizeof buffer);
  return true;
}

void SetDword(HKEY key, const char* name, const void* fourBytes) {
  RegSetValueExA(key, name, 0, REG_DWORD, static_cast<const BYTE*>(fourBytes), 4);
}

void EnterProgramDirectory() {
  std::optional<std::wstring> module = ProgramPath();
  if (!module) return;
  std::size_t fileNameAt = 0;
  std::optional<std::wstring> full = ReadSizedString([&](wchar_t* buffer, std::uint32_t size) {
    wchar_t* filePart = nullptr;
    const DWORD length = GetFullPathNameW(module->c_str(), size, buffer, &filePart);
    fileNameAt = filePart ? static_cast<std::size_t>(filePart - buffer) : 0;
    return static_cast<std::uint32_t>(length);
  });
  if (!full) return;
  std::wstring directory = DirectoryOfPath(*full, fileNameAt);
  // A folder too long for the system stays where it is: never a cut-off one.
  if (!directory.empty()) SetCurrentDirectoryW(directory.c_str());
}

}  // namespace

std::optional<std::wstring> ProgramPath() {
  return ReadWholeString([](wchar_t* buffer, std::uint32_t size) {
    return static_cast<std::uint32_t>(GetModuleFileNameW(nullptr, buffer, size));
  });
}

void LoadSettings(AppState& state) {
  StoredSettings stored;
  stored.internetAddr = state.internetAddr;
  {
    UniqueRegKey key;
    if (RegOpenKeyA(HKEY_CURRENT_USER, kSettingsKey, key.Out()) == ERROR_SUCCESS) {
      QueryFourBytes(key.Get(), kAutoRunValue, stored.autoRun);
      QueryFourBytes(key.Get(), kInetEnableValue, stored.inetEnable);
      QueryFourBytes(key.Get(), kInternetAddrValue, stored.internetAddr);
    }
  }
  DecodeSettings(stored, state);
  EnterProgramDirectory();
}

void SaveSettings(const AppState& state) {
  const StoredSettings stored = EncodeSettings(state);
  {
    UniqueRegKey key;
    if (RegCreateKeyA(HKEY_CURRENT_USER, kSettingsKey, key.Out()) != ERROR_SUCCESS) {
      ShellMessageBox(texts::kRegistryKeyError, MB_ICONERROR);
      return;
    }
    SetDword(key.Get(), kInetEnableValue, &stored.inetEnable);
    SetDword(key.Get(), kInternetAddrValue, stored.internetAddr.data());
    SetDword(key.Get(), kAutoRunValue, &stored.autoRun);
  }
  WriteAutorunEntry(state.autoRun);
}
