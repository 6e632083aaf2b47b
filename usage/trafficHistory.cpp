#include "usage/trafficHistory.h"

#include <limits>

namespace {

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

DayBytes Sum(DayBytes a, DayBytes b) { return {SaturatingAdd(a.paid, b.paid), SaturatingAdd(a.free, b.free)}; }

void PutLittleEndian(std::vector<unsigned char>& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

std::uint64_t GetLittleEndian(const unsigned char* in) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | in[i];
  return value;
}

// bytes * part / whole without overflow, for part <= whole.
std::uint64_t Proportion(std::uint64_t bytes, std::uint64_t part, std::uint64_t whole) {
  return bytes / whole * part + bytes % whole * part / whole;
}

}  // namespace

std::vector<unsigned char> EncodeDayValue(DayBytes bytes) {
  std::vector<unsigned char> data;
  data.reserve(kDayValueSize);
  PutLittleEndian(data, bytes.paid);
  PutLittleEndian(data, bytes.free);
  return data;
}

bool DecodeDayValue(std::uint32_t type, const std::vector<unsigned char>& data, DayBytes& out) {
  if (type != kDayValueType || data.size() != kDayValueSize) return false;
  out = {GetLittleEndian(data.data()), GetLittleEndian(data.data() + 8)};
  return true;
}

std::vector<DayShare> ShareOverDays(LocalSeconds from, LocalSeconds to, std::uint64_t bytes) {
  const std::int64_t lastDay = DayNumberOf(to);
  if (to <= from || to - from > kLongestSharedInterval || DayNumberOf(from) == lastDay) return {{lastDay, bytes}};
  const auto whole = static_cast<std::uint64_t>(to - from);
  std::vector<DayShare> shares;
  std::uint64_t given = 0;
  for (std::int64_t day = DayNumberOf(from); day < lastDay; ++day) {
    const LocalSeconds dayEnd = (day + 1) * kSecondsPerDay;
    const LocalSeconds dayStart = day * kSecondsPerDay;
    const auto part = static_cast<std::uint64_t>(dayEnd - (from > dayStart ? from : dayStart));
    const std::uint64_t share = Proportion(bytes, part, whole);
    shares.push_back({day, share});
    given += share;
  }
  // The rounding remainder goes to the last day, so nothing is lost.
  shares.push_back({lastDay, bytes - given});
  return shares;
}

void TrafficHistory::Load(DayStore& store, LocalSeconds now, unsigned billingDay) {
  const DayKey firstKept =
      KeyOf(AddMonths(BillingMonthStart(DateOf(now), billingDay), -kKeptMonthsBefore));
  for (const std::string& name : store.ListNames()) {
    const std::optional<CivilDate> date = ParseDayName(name);
    if (!date) continue;  // not ours: left alone
    const DayKey key = KeyOf(*date);
    DayStore::Value value;
    DayBytes bytes;
    if (store.Read(name, value) != DayStore::ReadResult::kFound || !DecodeDayValue(value.type, value.data, bytes)) {
      unreadable.insert(key);
      continue;
    }
    if (key < firstKept) {
      store.Remove(name);
      continue;
    }
    saved[key] = bytes;
  }
}

void TrafficHistory::Add(std::int64_t dayNumber, DayBytes bytes) {
  if (bytes.paid == 0 && bytes.free == 0) return;
  DayBytes& day = unsaved[KeyOf(DateOfDayNumber(dayNumber))];
  day = Sum(day, bytes);
}

void TrafficHistory::Sample(LocalSeconds now, std::uint64_t paidCounter, std::uint64_t freeCounter) {
  // The counters only grow; a smaller reading adds nothing and becomes the base.
  const DayBytes grown{paidCounter > lastCounters.paid ? paidCounter - lastCounters.paid : 0,
                       freeCounter > lastCounters.free ? freeCounter - lastCounters.free : 0};
  const LocalSeconds from = sampled ? lastSample : now;
  const std::vector<DayShare> paid = ShareOverDays(from, now, grown.paid);
  const std::vector<DayShare> free = ShareOverDays(from, now, grown.free);
  for (std::size_t i = 0; i < paid.size(); ++i) Add(paid[i].dayNumber, {paid[i].bytes, free[i].bytes});
  sampled = true;
  lastSample = now;
  lastCounters = {paidCounter, freeCounter};
}

bool TrafficHistory::Save(DayStore& store) {
  bool written = true;
  for (auto it = unsaved.begin(); it != unsaved.end();) {
    const std::string name = DayName(DateOfKey(it->first));
    DayStore::Value value;
    DayBytes stored;
    const DayStore::ReadResult read = store.Read(name, value);
    if (read == DayStore::ReadResult::kFailed ||
        (read == DayStore::ReadResult::kFound && !DecodeDayValue(value.type, value.data, stored))) {
      unreadable.insert(it->first);  // never overwritten; the bytes wait here
      ++it;
      continue;
    }
    const DayBytes total = Sum(stored, it->second);
    if (!store.Write(name, {kDayValueType, EncodeDayValue(total)})) {
      written = false;
      ++it;
      continue;
    }
    unreadable.erase(it->first);
    saved[it->first] = total;
    it = unsaved.erase(it);
  }
  return written;
}

DayBytes TrafficHistory::Total(CivilDate first, CivilDate end) const {
  DayBytes total;
  const DayKey from = KeyOf(first), to = KeyOf(end);
  for (const auto* days : {&saved, &unsaved})
    for (auto it = days->lower_bound(from); it != days->end() && it->first < to; ++it)
      total = Sum(total, it->second);
  return total;
}

DayBytes TrafficHistory::Day(CivilDate date) const {
  return Total(date, DateOfDayNumber(DayNumber(date) + 1));
}

DayBytes MonthTotal(const TrafficHistory& history, LocalSeconds now, unsigned billingDay) {
  const CivilDate start = BillingMonthStart(DateOf(now), billingDay);
  return history.Total(start, AddMonths(start, 1));
}
