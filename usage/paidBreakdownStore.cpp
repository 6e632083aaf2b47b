#include "usage/paidBreakdownStore.h"

#include "usage/historyStore.h"

namespace {

// A summary's value is a few kilobytes; anything longer is no summary.
constexpr unsigned long kLongestValue = 64 * 1024;

}  // namespace

void LoadPaidBreakdown(PaidBreakdown& breakdown, const TrafficHistory& history, LocalSeconds now, unsigned billingDay) {
  WithTrafficStore(false, kLongestValue, [&](DayStore& store) { breakdown.Load(store, history, now, billingDay); });
}

bool SavePaidBreakdown(PaidBreakdown& breakdown) {
  if (!breakdown.HasUnsaved()) return true;
  bool saved = false;
  return WithTrafficStore(true, kLongestValue, [&](DayStore& store) { saved = breakdown.Save(store); }) && saved;
}
