#include "usage/trafficHistory.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace {

// Stored counts may be any 64-bit number, so a sum stops at the largest instead of wrapping to a
// small one.
std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

DayBytes Sum(DayBytes a, DayBytes b) { return {SaturatingAdd(a.paid, b.paid), SaturatingAdd(a.free, b.free)}; }

// Shifts fix the byte order whatever the machine's own is: 258 is stored as 2, 1 and six zeros.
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
  // Whole multiples of `whole` are divided first and the rest after, which gives the same
  // rounded-down result as the direct product. The rest is below `whole`, at most 900 seconds
  // here, so its product stays small.
  return bytes / whole * part + bytes % whole * part / whole;
}

// The bytes of an interval's days before the billing month that holds its
// end go to the month's first day: they may have come after it began.
void KeepInMonth(std::vector<DayShare>& shares, std::int64_t monthStart) {
  std::uint64_t moved = 0;
  for (DayShare& share : shares) {
    if (share.dayNumber >= monthStart) continue;
    moved += share.bytes;  // the shares add up to one count: no overflow
    // The emptied share stays in the list, because Sample pairs the paid and free lists by index.
    share.bytes = 0;
  }
  // Shares cover consecutive days up to the one that holds the interval's end, so when something
  // was moved, the month's first day is among them.
  for (DayShare& share : shares)
    if (share.dayNumber == monthStart) share.bytes += moved;
}

}  // namespace

std::string FormatDayValueName(DayValueName name) {
  std::string text = DayName(name.date);
  if (name.part != 0) text.append(".").append(std::to_string(name.part));
  return text;
}

std::optional<DayValueName> ParseDayValueName(std::string_view name) {
  unsigned part = 0;
  if (name.size() > 10) {
    if (name[10] != '.' || name.size() == 11 || name[11] == '0') return std::nullopt;
    for (std::size_t i = 11; i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') return std::nullopt;
      part = part * 10 + static_cast<unsigned>(name[i] - '0');
      if (part > kLastBesideValue) return std::nullopt;
    }
    name = name.substr(0, 10);
  }
  const std::optional<CivilDate> date = ParseDayName(name);
  if (!date) return std::nullopt;
  return DayValueName{*date, part};
}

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

// For example, 1000 bytes from 23:58 to 00:01 are 180 seconds, 120 of them before midnight: the
// first day gets 666 and the last one the remaining 334.
std::vector<DayShare> ShareOverDays(LocalSeconds from, LocalSeconds to, std::uint64_t bytes) {
  const std::int64_t lastDay = DayNumberOf(to);
  // Also taken when the clock went back or no time passed, so below this line `whole` is above 0.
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
  std::vector<std::pair<std::string, ValueKey>> readable;
  for (const std::string& name : store.ListNames()) {
    const std::optional<DayValueName> parsed = ParseDayValueName(name);
    if (!parsed) continue;  // not ours: left alone
    const ValueKey key{KeyOf(parsed->date), parsed->part};
    DayStore::Value value;
    DayBytes bytes;
    if (store.Read(name, value) != DayStore::ReadResult::kFound || !DecodeDayValue(value.type, value.data, bytes)) {
      unreadable.insert(key);
      continue;
    }
    saved[key] = bytes;
    readable.emplace_back(name, key);
  }
  // The clock alone never ages a day: set years ahead (a mistyped year, a bad
  // time sync) it would make the whole history look old, and the clock is
  // no more to be trusted once the runs of a wrong one have written their
  // own days. So a day goes only when the store shows its age as well:
  // twelve billing months between it and today's hold days. A clock ahead
  // adds at most its own month to those, one month for each month it shows,
  // much as time passing would; days after today never go.
  const CivilDate thisMonth = BillingMonthStart(DateOf(now), billingDay);
  std::set<DayKey> monthsWithDays;
  for (const auto& [key, bytes] : saved)
    if (key.first < KeyOf(thisMonth)) monthsWithDays.insert(KeyOf(BillingMonthStart(DateOfKey(key.first), billingDay)));
  if (monthsWithDays.size() < static_cast<std::size_t>(kKeptMonthsBefore)) return;
  const DayKey twelfthNewest = *std::next(monthsWithDays.rbegin(), kKeptMonthsBefore - 1);
  const DayKey firstKept = std::min(KeyOf(AddMonths(thisMonth, -kKeptMonthsBefore)), twelfthNewest);
  for (const auto& [name, key] : readable) {
    if (key.first >= firstKept) continue;
    store.Remove(name);
    saved.erase(key);
  }
}

void TrafficHistory::Add(std::int64_t dayNumber, DayBytes bytes) {
  // Without this an idle sample would leave an empty entry, and HasUnsaved would ask for a save
  // with nothing to write.
  if (bytes.paid == 0 && bytes.free == 0) return;
  DayBytes& day = unsaved[KeyOf(DateOfDayNumber(dayNumber))];
  day = Sum(day, bytes);
}

void TrafficHistory::Sample(LocalSeconds now, std::uint64_t paidCounter, std::uint64_t freeCounter,
                            unsigned billingDay) {
  // The counters only grow; a smaller reading adds nothing and becomes the base.
  const DayBytes grown{paidCounter > lastCounters.paid ? paidCounter - lastCounters.paid : 0,
                       freeCounter > lastCounters.free ? freeCounter - lastCounters.free : 0};
  // The first sample has no earlier time: the interval is empty, and all that the counters hold so
  // far goes to today.
  const LocalSeconds from = sampled ? lastSample : now;
  std::vector<DayShare> paid = ShareOverDays(from, now, grown.paid);
  std::vector<DayShare> free = ShareOverDays(from, now, grown.free);
  const std::int64_t monthStart = DayNumber(BillingMonthStart(DateOf(now), billingDay));
  KeepInMonth(paid, monthStart);
  KeepInMonth(free, monthStart);
  // Both lists come from the same interval, so equal indexes mean the same day.
  for (std::size_t i = 0; i < paid.size(); ++i) Add(paid[i].dayNumber, {paid[i].bytes, free[i].bytes});
  sampled = true;
  lastSample = now;
  lastCounters = {paidCounter, freeCounter};
}

// One day's failure does not stop the others. Days that were not written stay in `unsaved`; those
// that no value could take do not make the result false.
bool TrafficHistory::Save(DayStore& store) {
  bool written = true;
  for (auto it = unsaved.begin(); it != unsaved.end();) {
    const DaySave result = SaveDay(store, it->first, it->second);
    if (result == DaySave::kWritten) {
      it = unsaved.erase(it);
      continue;
    }
    if (result == DaySave::kWriteFailed) written = false;
    ++it;
  }
  return written;
}

TrafficHistory::DaySave TrafficHistory::SaveDay(DayStore& store, DayKey day, DayBytes bytes) {
  for (unsigned part = 0; part <= kLastBesideValue; ++part) {
    const std::string name = FormatDayValueName({DateOfKey(day), part});
    DayStore::Value value;
    DayBytes stored;
    const DayStore::ReadResult read = store.Read(name, value);
    if (read == DayStore::ReadResult::kFailed ||
        (read == DayStore::ReadResult::kFound && !DecodeDayValue(value.type, value.data, stored))) {
      unreadable.insert({day, part});  // never overwritten: the next value takes the bytes
      continue;
    }
    const DayBytes total = Sum(stored, bytes);
    if (!store.Write(name, {kDayValueType, EncodeDayValue(total)})) return DaySave::kWriteFailed;
    unreadable.erase({day, part});
    saved[{day, part}] = total;
    if (part != 0 && read == DayStore::ReadResult::kMissing) writtenBeside.push_back(day);
    return DaySave::kWritten;
  }
  notKept.push_back(day);
  return DaySave::kKept;
}

bool TrafficHistory::IsUnreadable(CivilDate date) const {
  const DayKey day = KeyOf(date);
  // The set is ordered by day, then part, so the first entry from part 0 on tells whether the day
  // has one.
  const auto it = unreadable.lower_bound({day, 0});
  return it != unreadable.end() && it->first == day;
}

bool TrafficHistory::HasRoom(CivilDate date) const {
  const DayKey day = KeyOf(date);
  unsigned unreadableValues = 0;
  for (auto it = unreadable.lower_bound({day, 0}); it != unreadable.end() && it->first == day; ++it) ++unreadableValues;
  return unreadableValues <= kLastBesideValue;
}

std::vector<DayKey> TrafficHistory::TakeNotKept() {
  std::vector<DayKey> days;
  days.swap(notKept);
  return days;
}

std::vector<DayKey> TrafficHistory::TakeWrittenBeside() {
  std::vector<DayKey> days;
  days.swap(writtenBeside);
  return days;
}

DayBytes TrafficHistory::Total(CivilDate first, CivilDate end) const {
  DayBytes total;
  const DayKey from = KeyOf(first), to = KeyOf(end);
  // All values of a day lie next to each other in the map, and `end` itself is left out.
  for (auto it = saved.lower_bound({from, 0}); it != saved.end() && it->first.first < to; ++it)
    total = Sum(total, it->second);
  for (auto it = unsaved.lower_bound(from); it != unsaved.end() && it->first < to; ++it) total = Sum(total, it->second);
  return total;
}

// The next day is found by day number, so 20260131 is followed by 20260201.
DayBytes TrafficHistory::Day(CivilDate date) const { return Total(date, DateOfDayNumber(DayNumber(date) + 1)); }

DayBytes MonthTotal(const TrafficHistory& history, LocalSeconds now, unsigned billingDay) {
  const CivilDate start = BillingMonthStart(DateOf(now), billingDay);
  return history.Total(start, AddMonths(start, 1));
}
