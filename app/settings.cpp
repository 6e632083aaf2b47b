/*
 * Carries the settings between AppState and the user's registry key, with the codec converting to
 * and from the raw StoredSettings. A load notes in the state whether the reserved bytes were
 * unreadable, and later saves go by that mark.
 */
#include "settings.h"

#include "autorun.h"
#include "platform/programPath.h"
#include "platform/registry.h"
#include "settingsCodec.h"
#include "shellServices.h"
#include "texts/texts.h"

void LoadSettings(AppState& state) {
  StoredSettings stored;
  // If the key does not open, DecodeSettings hands these same bytes back, while both switches come
  // out off.
  stored.internetAddr = state.internetAddr;
  if (const UniqueRegKey key = OpenUserKey(kSettingsKey, MAXIMUM_ALLOWED)) {
    ReadFourBytes(key.Get(), kAutoRunValue, &stored.autoRun);
    ReadFourBytes(key.Get(), kInetEnableValue, &stored.inetEnable);
    state.internetAddrUnreadable =
        ReadFourBytes(key.Get(), kInternetAddrValue, stored.internetAddr.data()) == ValueRead::kUnreadable;
  }
  DecodeSettings(stored, state);
  EnterProgramDirectory();
}

void SaveSettings(const AppState& state) {
  const StoredSettings stored = EncodeSettings(state);
  {
    const UniqueRegKey key = CreateUserKey(kSettingsKey, MAXIMUM_ALLOWED);
    if (!key) {
      ShowMessageBox(texts::kRegistryKeyError, MB_ICONERROR);
      return;
    }
    // A key that opens but takes no values (a denied write) loses the
    // settings: say so, and leave the Run entry agreeing with what is stored.
    bool saved = WriteDword(key.Get(), kInetEnableValue, &stored.inetEnable);
    // An unreadable value stays in the registry as it is, not overwritten by bytes that were never
    // read from it. `&=` does not short-circuit, so AutoRun is still written after a failure here.
    if (!state.internetAddrUnreadable) saved &= WriteDword(key.Get(), kInternetAddrValue, stored.internetAddr.data());
    saved &= WriteDword(key.Get(), kAutoRunValue, &stored.autoRun);
    if (!saved) {
      ShowMessageBox(texts::kSettingsSaveError, MB_ICONERROR);
      return;
    }
  }
  // Reached only once every attempted write has succeeded.
  WriteAutorunEntry(state.autoRun);
}
