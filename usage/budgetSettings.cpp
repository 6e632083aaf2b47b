/*
 * Keeps the three budget values as registry DWORDs under the current user's settings key. Loading
 * starts from the defaults in StoredBudget, replaces those that can be read and passes the result
 * through DecodeBudget, which corrects the billing day. Saving takes the opposite path through
 * EncodeBudget.
 */
#include "usage/budgetSettings.h"

#include "app/settingsCodec.h"
#include "platform/winHandles.h"

namespace {

void QueryDword(HKEY key, const char* name, std::uint32_t& out) {
  // `size` goes in as the buffer's capacity and comes back as the length of the data, so it must
  // be checked after the call.
  DWORD value = 0, type = 0, size = sizeof value;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
      type == REG_DWORD && size == sizeof value)
    out = value;
}

void SetDword(HKEY key, const char* name, std::uint32_t value) {
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

}  // namespace

BudgetSettings LoadBudgetSettings() {
  StoredBudget stored;
  UniqueRegKey key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_QUERY_VALUE, key.Out()) == ERROR_SUCCESS) {
    QueryDword(key.Get(), kBudgetValue, stored.megabytes);
    QueryDword(key.Get(), kBillingDayValue, stored.billingDay);
    QueryDword(key.Get(), kBudgetWarnedValue, stored.warnedMonth);
  }
  return DecodeBudget(stored);
}

bool SaveBudgetSettings(const BudgetSettings& settings) {
  const StoredBudget stored = EncodeBudget(settings);
  UniqueRegKey key;
  // Opens the key if it already exists, so the first save needs no separate step.
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Out(), nullptr) !=
      ERROR_SUCCESS)
    return false;
  SetDword(key.Get(), kBudgetValue, stored.megabytes);
  SetDword(key.Get(), kBillingDayValue, stored.billingDay);
  SetDword(key.Get(), kBudgetWarnedValue, stored.warnedMonth);
  return true;
}
