#include "usage/paidBreakdownStore.h"

#include <string>

#include "platform/winHandles.h"
#include "usage/historyStore.h"

namespace {

// A summary's value is a few kilobytes; anything longer is no summary.
constexpr DWORD kLongestValue = 64 * 1024;

class RegistryBreakdownStore : public DayStore {
 public:
  explicit RegistryBreakdownStore(HKEY key) : key(key) {}

  std::vector<std::string> ListNames() override {
    std::vector<std::string> names;
    DWORD count = 0, longest = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr,
                         nullptr) != ERROR_SUCCESS)
      return names;
    std::string name(longest + 1, '\0');
    for (DWORD i = 0; i < count; ++i) {
      DWORD length = longest + 1;
      if (RegEnumValueA(key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
        names.emplace_back(name.data(), length);
    }
    return names;
  }

  ReadResult Read(std::string_view name, Value& out) override {
    const std::string text(name);
    DWORD type = 0, size = 0;
    LONG result = RegQueryValueExA(key, text.c_str(), nullptr, &type, nullptr, &size);
    if (result == ERROR_FILE_NOT_FOUND) return ReadResult::kMissing;
    if (result != ERROR_SUCCESS || size > kLongestValue) return ReadResult::kFailed;
    out.data.assign(size, 0);
    result = RegQueryValueExA(key, text.c_str(), nullptr, &type, out.data.data(), &size);
    if (result != ERROR_SUCCESS || size > out.data.size()) return ReadResult::kFailed;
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
  HKEY key;
};

}  // namespace

void LoadPaidBreakdown(PaidBreakdown& breakdown, const TrafficHistory& history, LocalSeconds now, unsigned billingDay) {
  UniqueRegKey key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kTrafficKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, key.Out()) != ERROR_SUCCESS)
    return;
  RegistryBreakdownStore store(key.Get());
  breakdown.Load(store, history, now, billingDay);
}

bool SavePaidBreakdown(PaidBreakdown& breakdown) {
  if (!breakdown.HasUnsaved()) return true;
  UniqueRegKey key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kTrafficKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                      key.Out(), nullptr) != ERROR_SUCCESS)
    return false;
  RegistryBreakdownStore store(key.Get());
  return breakdown.Save(store);
}
