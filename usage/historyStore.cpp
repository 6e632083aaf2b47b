/*
 * Gives the per-day traffic history its place in the registry. WithTrafficStore opens or creates
 * the key, wraps it in a DayStore and lends that to a callback, through which TrafficHistory loads
 * and saves its days. The store lives only for that one call, so a callback must not keep a
 * reference to it.
 */
#include "usage/historyStore.h"

#include <functional>
#include <string>

#include "platform/winHandles.h"

namespace {

class RegistryDayStore : public DayStore {
 public:
  RegistryDayStore(HKEY key, DWORD longestValue) : key(key), longestValue(longestValue) {}

  std::vector<std::string> ListNames() override {
    std::vector<std::string> names;
    DWORD count = 0, longest = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr,
                         nullptr) != ERROR_SUCCESS)
      return names;
    // The reported length leaves out the terminating null, which RegEnumValueA needs room for:
    // "2026-01-31" has 10 characters and takes 11.
    std::string name(longest + 1, '\0');
    for (DWORD i = 0; i < count; ++i) {
      // Set anew each turn, because the call overwrites it with the length of the name it found.
      DWORD length = longest + 1;
      if (RegEnumValueA(key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
        names.emplace_back(name.data(), length);
    }
    return names;
  }

  ReadResult Read(std::string_view name, Value& out) override {
    const std::string text(name);
    DWORD type = 0, size = 0;
    // Asks for the size alone, so an overlong value is refused before memory is taken for it.
    LONG result = RegQueryValueExA(key, text.c_str(), nullptr, &type, nullptr, &size);
    if (result == ERROR_FILE_NOT_FOUND) return ReadResult::kMissing;
    if (result != ERROR_SUCCESS || size > longestValue) return ReadResult::kFailed;
    out.data.assign(size, 0);
    result = RegQueryValueExA(key, text.c_str(), nullptr, &type, out.data.data(), &size);
    if (result != ERROR_SUCCESS || size > out.data.size()) return ReadResult::kFailed;
    // The value may have shrunk between the two queries; only the bytes delivered are kept.
    out.data.resize(size);
    out.type = type;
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
  // Borrowed: the UniqueRegKey in WithTrafficStore owns it.
  HKEY key;
  DWORD longestValue;
};

}  // namespace

bool WithTrafficStore(bool create, unsigned long longestValue, const std::function<void(DayStore&)>& use) {
  UniqueRegKey key;
  const LONG opened =
      create ? RegCreateKeyExA(HKEY_CURRENT_USER, kTrafficKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                               key.Out(), nullptr)
             : RegOpenKeyExA(HKEY_CURRENT_USER, kTrafficKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, key.Out());
  if (opened != ERROR_SUCCESS) return false;
  RegistryDayStore store(key.Get(), static_cast<DWORD>(longestValue));
  use(store);
  return true;
}

LocalSeconds LocalNow() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return ToLocalSeconds({t.wYear, t.wMonth, t.wDay}, t.wHour, t.wMinute, t.wSecond);
}

// A day value has 16 bytes; a longer one is unreadable, whatever it holds.
constexpr unsigned long kLongestDayValue = kDayValueSize + 1;

void LoadTrafficHistory(TrafficHistory& history, LocalSeconds now, unsigned billingDay) {
  // When the key cannot be opened, Load does not run and `history` stays as it was passed in.
  WithTrafficStore(false, kLongestDayValue, [&](DayStore& store) { history.Load(store, now, billingDay); });
}

bool SaveTrafficHistory(TrafficHistory& history) {
  if (!history.HasUnsaved()) return true;
  bool saved = false;
  // The order of the operands matters: the call on the left runs the callback that sets `saved`,
  // which is read only afterwards.
  return WithTrafficStore(true, kLongestDayValue, [&](DayStore& store) { saved = history.Save(store); }) && saved;
}
