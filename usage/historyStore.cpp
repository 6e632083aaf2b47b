/*
 * Puts the day values of the traffic history into registry values and back. LoadTrafficHistory and
 * SaveTrafficHistory each open the key, wrap it in a RegistryDayStore for that one call and leave
 * the decisions about days to TrafficHistory. Loading opens an existing key only; saving creates
 * it if needed.
 */
#include "usage/historyStore.h"

#include <string>

#include "platform/winHandles.h"

namespace {

// Borrows the key and does not close it, so the handle must stay open while the store is in use.
class RegistryDayStore : public DayStore {
 public:
  explicit RegistryDayStore(HKEY key) : key(key) {}

  // Collects all names before the caller acts on one: Load removes values as it goes, and removing
  // during an enumeration by index would shift the values behind it.
  std::vector<std::string> ListNames() override {
    std::vector<std::string> names;
    DWORD count = 0, longest = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr,
                         nullptr) != ERROR_SUCCESS)
      return names;
    // The longest length comes without the terminating null, which RegEnumValueA needs room for.
    std::string name(longest + 1, '\0');
    for (DWORD i = 0; i < count; ++i) {
      // Set again on each pass, because the call replaces the buffer's size with the length of the
      // name it found.
      DWORD length = longest + 1;
      if (RegEnumValueA(key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
        names.emplace_back(name.data(), length);
    }
    return names;
  }

  ReadResult Read(std::string_view name, Value& out) override {
    // A day value has 16 bytes; anything longer is unreadable, whatever it holds.
    unsigned char buffer[kDayValueSize + 1];
    DWORD type = 0, size = sizeof buffer;
    const LONG result = RegQueryValueExA(key, std::string(name).c_str(), nullptr, &type, buffer, &size);
    if (result == ERROR_FILE_NOT_FOUND) return ReadResult::kMissing;
    // A value too long for the buffer ends here with ERROR_MORE_DATA. One of exactly 17 bytes is
    // found, but DecodeDayValue then refuses its size.
    if (result != ERROR_SUCCESS) return ReadResult::kFailed;
    out.type = type;
    out.data.assign(buffer, buffer + size);
    return ReadResult::kFound;
  }

  bool Write(std::string_view name, const Value& value) override {
    return RegSetValueExA(key, std::string(name).c_str(), 0, value.type, value.data.data(),
                          static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS;
  }

  bool Remove(std::string_view name) override {
    return RegDeleteValueA(key, std::string(name).c_str()) == ERROR_SUCCESS;
  }

 private:
  HKEY key;
};

}  // namespace

LocalSeconds LocalNow() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return ToLocalSeconds({t.wYear, t.wMonth, t.wDay}, t.wHour, t.wMinute, t.wSecond);
}

void LoadTrafficHistory(TrafficHistory& history, LocalSeconds now, unsigned billingDay) {
  UniqueRegKey key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kTrafficKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, key.Out()) != ERROR_SUCCESS)
    return;
  RegistryDayStore store(key.Get());
  history.Load(store, now, billingDay);
}

bool SaveTrafficHistory(TrafficHistory& history) {
  // With nothing to write the key is neither opened nor created.
  if (!history.HasUnsaved()) return true;
  UniqueRegKey key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kTrafficKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                      key.Out(), nullptr) != ERROR_SUCCESS)
    return false;
  RegistryDayStore store(key.Get());
  return history.Save(store);
}
