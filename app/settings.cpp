#include "settings.h"

#include <cstring>

#include "autorun.h"
#include "platform/programPath.h"
#include "platform/winHandles.h"
#include "settingsCodec.h"
#include "shellServices.h"
#include "texts/texts.h"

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

}  // namespace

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
      ShowMessageBox(texts::kRegistryKeyError, MB_ICONERROR);
      return;
    }
    // A key that opens but takes no values (a denied write) loses the
    // settings: say so, and leave the Run entry agreeing with what is stored.
    bool saved = SetDword(key.Get(), kInetEnableValue, &stored.inetEnable);
    if (!state.internetAddrUnreadable) saved &= SetDword(key.Get(), kInternetAddrValue, stored.internetAddr.data());
    saved &= SetDword(key.Get(), kAutoRunValue, &stored.autoRun);
    if (!saved) {
      ShowMessageBox(texts::kSettingsSaveError, MB_ICONERROR);
      return;
    }
  }
  WriteAutorunEntry(state.autoRun);
}
