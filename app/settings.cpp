#include "settings.h"

#include <cstring>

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
  std::optional<std::string> module = ProgramPath();
  if (!module) return;
  std::optional<std::string> full = ReadSizedString([&](char* buffer, std::uint32_t size) {
    char* filePart = nullptr;
    return static_cast<std::uint32_t>(GetFullPathNameA(module->c_str(), size, buffer, &filePart));
  });
  if (!full) return;
  std::string directory = DirectoryOfPath(*full);
  // A folder too long for the system stays where it is: never a cut-off one.
  if (!directory.empty()) SetCurrentDirectoryA(directory.c_str());
}

}  // namespace

std::optional<std::string> ProgramPath() {
  return ReadWholeString([](char* buffer, std::uint32_t size) {
    return static_cast<std::uint32_t>(GetModuleFileNameA(nullptr, buffer, size));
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
      Services().messageBox(nullptr, texts::kRegistryKeyError, texts::kProgramName, MB_ICONERROR);
      return;
    }
    SetDword(key.Get(), kInetEnableValue, &stored.inetEnable);
    SetDword(key.Get(), kInternetAddrValue, stored.internetAddr.data());
    SetDword(key.Get(), kAutoRunValue, &stored.autoRun);
  }
  UniqueRegKey run;
  if (RegOpenKeyA(HKEY_CURRENT_USER, kRunKey, run.Out()) != ERROR_SUCCESS) return;
  if (state.autoRun) {
    // An unreadable path leaves the entry as it was rather than a wrong one.
    if (std::optional<std::string> path = ProgramPath()) {
      const std::string command = QuotedRunCommand(*path);
      RegSetValueExA(run.Get(), kRunValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                     static_cast<DWORD>(command.size() + 1));
    }
  } else {
    RegDeleteValueA(run.Get(), kRunValueName);
  }
}
