#include "settings.h"

#include <cstring>

#include "platform/winHandles.h"
#include "settingsCodec.h"
#include "shellServices.h"
#include "shellTexts.h"

namespace {

enum class ValueRead { kRead, kMissing, kUnreadable };

// A 4-byte value, read without regard to its stored type. A value of any
// other size counts as missing and leaves `out` as it was: a short one
// would otherwise be read with stray zero bytes.
template <typename T>
ValueRead QueryFourBytes(HKEY key, const char* name, T& out) {
  static_assert(sizeof(T) == 4);
  unsigned char buffer[4] = {};
  DWORD size = sizeof buffer;
  const LONG rc = RegQueryValueExA(key, name, nullptr, nullptr, buffer, &size);
  if (rc == ERROR_FILE_NOT_FOUND) return ValueRead::kMissing;
  if (rc != ERROR_SUCCESS || size != sizeof buffer) return ValueRead::kUnreadable;
  std::memcpy(&out, buffer, sizeof buffer);
  return ValueRead::kRead;
}

bool SetDword(HKEY key, const char* name, const void* fourBytes) {
  return RegSetValueExA(key, name, 0, REG_DWORD, static_cast<const BYTE*>(fourBytes), 4) == ERROR_SUCCESS;
}

std::string UpperFullPath(const std::string& path) {
  std::optional<std::string> full = ReadSizedString([&](char* buffer, std::uint32_t size) {
    return static_cast<std::uint32_t>(GetFullPathNameA(path.c_str(), size, buffer, nullptr));
  });
  std::string upper = full ? *full : path;
  if (!upper.empty()) CharUpperBuffA(upper.data(), static_cast<DWORD>(upper.size()));
  return upper;
}

// Whether the Run entry starts this program file (another program may use
// the same value name): full paths compared ignoring case, as the file
// system does.
bool RunEntryIsOurs(HKEY run, const std::string& programPath) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(run, kRunValueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  std::string data(size + 1, '\0');
  DWORD got = size;
  if (RegQueryValueExA(run, kRunValueName, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &got) != ERROR_SUCCESS)
    return false;
  data.resize(std::strlen(data.c_str()));
  const std::string program = RunCommandProgram(data);
  return !program.empty() && UpperFullPath(program) == UpperFullPath(programPath);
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
      state.internetAddrUnreadable =
          QueryFourBytes(key.Get(), kInternetAddrValue, stored.internetAddr) == ValueRead::kUnreadable;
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
    // A key that opens but takes no values (a denied write) loses the
    // settings: say so, and leave the Run entry agreeing with what is stored.
    bool saved = SetDword(key.Get(), kInetEnableValue, &stored.inetEnable);
    if (!state.internetAddrUnreadable) saved &= SetDword(key.Get(), kInternetAddrValue, stored.internetAddr.data());
    saved &= SetDword(key.Get(), kAutoRunValue, &stored.autoRun);
    if (!saved) {
      Services().messageBox(nullptr, texts::kSettingsSaveError, texts::kProgramName, MB_ICONERROR);
      return;
    }
  }
  UniqueRegKey run;
  if (RegOpenKeyA(HKEY_CURRENT_USER, kRunKey, run.Out()) != ERROR_SUCCESS) return;
  // An unreadable path leaves the entry as it was rather than a wrong one.
  std::optional<std::string> path = ProgramPath();
  if (!path) return;
  if (state.autoRun) {
    const std::string command = QuotedRunCommand(*path);
    RegSetValueExA(run.Get(), kRunValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   static_cast<DWORD>(command.size() + 1));
  } else if (RunEntryIsOurs(run.Get(), *path)) {
    RegDeleteValueA(run.Get(), kRunValueName);
  }
}
