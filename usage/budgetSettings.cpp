/*
 * Carries the budget between BudgetSettings and three registry values, with StoredBudget as the
 * raw form that DecodeBudget and EncodeBudget convert from and to.
 */
#include "usage/budgetSettings.h"

#include "platform/registry.h"

BudgetSettings LoadBudgetSettings() {
  StoredBudget stored;
  // Without the key, the defaults of StoredBudget (0, 1, 0) go through DecodeBudget all the same.
  if (const UniqueRegKey key = OpenUserKey(kSettingsKey, KEY_QUERY_VALUE)) {
    ReadDword(key.Get(), kBudgetValue, stored.megabytes);
    ReadDword(key.Get(), kBillingDayValue, stored.billingDay);
    ReadDword(key.Get(), kBudgetWarnedValue, stored.warnedMonth);
  }
  return DecodeBudget(stored);
}

bool SaveBudgetSettings(const BudgetSettings& settings) {
  const StoredBudget stored = EncodeBudget(settings);
  const UniqueRegKey key = CreateUserKey(kSettingsKey, KEY_SET_VALUE);
  if (!key) return false;
  WriteDword(key.Get(), kBudgetValue, stored.megabytes);
  WriteDword(key.Get(), kBillingDayValue, stored.billingDay);
  WriteDword(key.Get(), kBudgetWarnedValue, stored.warnedMonth);
  return true;
}
