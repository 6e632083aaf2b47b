#include "traffic/freeRangeList.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

FreeRangeList FreeRanges;

namespace {

// Up to this many records past the intervals an in-order scan costs less
// than folding them in; short lists are never indexed at all.
constexpr size_t kScanLimit = 16;
// Lookups that find the same unsettled records before they are settled: a
// list the set-up has finished filling ends up as one set of intervals.
constexpr unsigned kQuietLookups = 256;

// Network byte order to numeric order, so that prefixes are leading bits.
constexpr uint32_t ToKey(uint32_t networkOrder) {
  if constexpr (std::endian::native == std::endian::big) {
    return networkOrder;
  } else {
    return (networkOrder >> 24) | ((networkOrder >> 8) & 0xFF00u) | ((networkOrder << 8) & 0xFF0000u) |
           (networkOrder << 24);
  }
}

// Masks of the form 1...10...0 (including 0 and all ones).
constexpr bool IsContiguous(uint32_t keyMask) {
  uint32_t hostBits = ~keyMask;
  return (hostBits & (hostBits + 1)) == 0;
}

WideKey ToWide(const Ipv6Address& a) {
  WideKey k{0, 0};
  for (int i = 0; i < 8; ++i) k.high = k.high << 8 | a[i];
  for (int i = 8; i < 16; ++i) k.low = k.low << 8 | a[i];
  return k;
}

// Comparisons as numbers; two halves keep to what a 32-bit target has.
bool Less(uint32_t a, uint32_t b) { return a < b; }
bool Less(const WideKey& a, const WideKey& b) { return a.high < b.high || (a.high == b.high && a.low < b.low); }
uint32_t TopOf(uint32_t k) { return k; }
uint64_t TopOf(const WideKey& k) { return k.high; }
bool IsLargest(uint32_t k) { return k == ~uint32_t{0}; }
bool IsLargest(const WideKey& k) { return (k.high & k.low) == ~uint64_t{0}; }
uint32_t Next(uint32_t k) { return k + 1; }
WideKey Next(const WideKey& k) { return {k.high + (k.low == ~uint64_t{0}), k.low + 1}; }
bool Equal(uint32_t a, uint32_t b) { return a == b; }
bool Equal(const WideKey& a, const WideKey& b) { return a.high == b.high && a.low == b.low; }

// `next` overlaps or adjoins an interval ending at `last`.
template <class Key>
bool Joins(const Key& last, const Key& next) {
  return !Less(last, next) || (!IsLargest(last) && Equal(Next(last), next));
}

// Appends `v` to sorted `out`, joined to its last interval where they meet.
template <class Interval>
void Push(std::vector<Interval>& out, const Interval& v) {
  if (!out.empty() && Joins(out.back().last, v.first)) {
    if (Less(out.back().last, v.last)) out.back().last = v.last;
  } else {
    out.push_back(v);
  }
}

}  // namespace

template <class Key>
void IntervalSet<Key>::Assign(std::vector<Interval>&& batch) {
  std::sort(batch.begin(), batch.end(), [](const Interval& a, const Interval& b) { return Less(a.first, b.first); });
  // Joined in place: the batch is the only storage the sort and the join use.
  size_t kept = 0;
  for (size_t i = 0; i < batch.size(); ++i) {
    if (kept != 0 && Joins(batch[kept - 1].last, batch[i].first)) {
      if (Less(batch[kept - 1].last, batch[i].last)) batch[kept - 1].last = batch[i].last;
    } else {
      batch[kept++] = batch[i];
    }
  }
  batch.resize(kept);
  intervals = std::move(batch);
  BuildDirectory();
}

template <class Key>
void IntervalSet<Key>::AssignUnion(const IntervalSet& first, const IntervalSet& second) {
  std::vector<Interval> out;
  out.reserve(first.intervals.size() + second.intervals.size());
  auto a = first.intervals.cbegin(), b = second.intervals.cbegin();
  while (a != first.intervals.cend() || b != second.intervals.cend()) {
    if (b == second.intervals.cend() || (a != first.intervals.cend() && Less(a->first, b->first))) {
      Push(out, *a++);
    } else {
      Push(out, *b++);
    }
  }
  intervals = std::move(out);
  BuildDirectory();
}

// About one slot per interval: the directory costs a third of the intervals
// (IPv4) or an eighth (IPv6), and a lookup meets one or two of them.
template <class Key>
void IntervalSet<Key>::BuildDirectory() {
  directory = {};
  if (intervals.empty()) return;
  const unsigned slotBits = static_cast<unsigned>(std::bit_width(intervals.size()) - 1);
  base = TopOf(intervals.front().first);
  const Top span = TopOf(intervals.back().first) - base;
  const unsigned spanBits = static_cast<unsigned>(std::bit_width(span));
  shift = spanBits > slotBits ? spanBits - slotBits : 0;
  lastSlot = static_cast<Top>((Top{1} << slotBits) - 1);
  directory.resize(static_cast<size_t>(lastSlot) + 2);
  size_t slot = 0;
  for (size_t i = 0; i < intervals.size(); ++i) {
    const Top s = std::min<Top>((TopOf(intervals[i].first) - base) >> shift, lastSlot);
    while (slot <= s) directory[slot++] = static_cast<uint32_t>(i);
  }
  while (slot < directory.size()) directory[slot++] = static_cast<uint32_t>(intervals.size());
}

template <class Key>
bool IntervalSet<Key>::Contains(const Key& key) const {
  if (intervals.empty()) return false;
  const Top top = TopOf(key);
  if (top < base) return false;
  const Top slot = std::min<Top>((top - base) >> shift, lastSlot);
  // The intervals before the slot's first start below the key, those after
  // its last above it; count the slot's own that start at or below it.
  const Interval* data = intervals.data();
  const Interval* p = data + directory[slot];
  size_t length = directory[slot + 1] - directory[slot];
  size_t below = static_cast<size_t>(p - data);
  if (length != 0) {
    while (length > 1) {
      const size_t half = length / 2;
      p = Less(key, p[half].first) ? p : p + half;
      length -= half;
    }
    below = static_cast<size_t>(p - data) + !Less(key, p->first);
  }
  return below != 0 && !Less(data[below - 1].last, key);
}

template class IntervalSet<uint32_t>;
template class IntervalSet<WideKey>;

// What a lock-free lookup reads: a family's sets as they were when it was
// published, and the irregular records then. Never changed once published.
struct FreeRangeIndex {
  std::shared_ptr<const IntervalSet<uint32_t>> settled4;
  std::shared_ptr<const IntervalSet<uint32_t>> recent4;
  std::vector<FreeRange> irregular;
  std::shared_ptr<const IntervalSet<WideKey>> settled6;
  std::shared_ptr<const IntervalSet<WideKey>> recent6;
};

namespace {

template <class Key>
bool In(const std::shared_ptr<const IntervalSet<Key>>& set, const Key& key) {
  return set != nullptr && set->Contains(key);
}

// The index this thread last took in a locked lookup: while the list still
// publishes it, the thread reads it without the lock, and its own reference
// keeps it alive whatever the writers do meanwhile.
thread_local std::shared_ptr<const FreeRangeIndex> t_held;

}  // namespace

template <class Record, class Key>
void FreeRangeList::Family<Record, Key>::Clear() {
  records.clear();
  indexed = 0;
  quietLookups = 0;
  settled = nullptr;
  recent = nullptr;
}

template <class Record, class Key>
bool FreeRangeList::Family<Record, Key>::Contains(const Key& key) const {
  return In(settled, key) || In(recent, key);
}

// `toInterval(record, &interval)` gives the record's interval, or false for
// a record that it has handled otherwise.
template <class Record, class Key>
template <class ToInterval>
void FreeRangeList::Family<Record, Key>::CatchUp(ToInterval toInterval) {
  const size_t fresh = records.size() - indexed;
  if (fresh == 0 && recent == nullptr) return;
  const bool settle = ++quietLookups >= kQuietLookups;
  // A second lookup with nothing appended in between folds the rest in, so
  // the lookups after it can go without the lock.
  const bool quiet = quietLookups >= 2;
  if (fresh <= kScanLimit && !settle && !quiet) return;
  if (fresh != 0) {
    std::vector<typename IntervalSet<Key>::Interval> batch;
    batch.reserve(fresh);
    typename IntervalSet<Key>::Interval v;
    for (size_t i = indexed; i < records.size(); ++i) {
      if (toInterval(records[i], &v)) batch.push_back(v);
    }
    indexed = records.size();
    auto added = std::make_shared<IntervalSet<Key>>();
    added->Assign(std::move(batch));
    if (added->Empty()) {
    } else if (settled == nullptr && recent == nullptr) {
      settled = std::move(added);  // the set-up's bulk fill: one sort, no merge
    } else if (recent == nullptr) {
      recent = std::move(added);
    } else {
      auto joined = std::make_shared<IntervalSet<Key>>();
      joined->AssignUnion(*recent, *added);
      recent = std::move(joined);
    }
  }
  // Merging into `settled` costs its size; waiting until `recent` holds about
  // its square root keeps a fill that is asked after every append near
  // n * sqrt(n) in all, while `recent` stays quick to merge into.
  const double limit = 64 + 4 * std::sqrt(static_cast<double>(settled == nullptr ? 0 : settled->Size()));
  if (recent != nullptr && (settle || static_cast<double>(recent->Size()) > limit)) {
    if (settled == nullptr) {
      settled = std::move(recent);
    } else {
      auto joined = std::make_shared<IntervalSet<Key>>();
      joined->AssignUnion(*settled, *recent);
      settled = std::move(joined);
    }
    recent = nullptr;
  }
  if (settle) quietLookups = 0;
}

void FreeRangeList::Unpublish() {
  // Readers that still hold the index keep it; the list only lets go of it.
  published.store(nullptr, std::memory_order_release);
  index = nullptr;
}

void FreeRangeList::CatchUpAll() const {
  CatchUpV4();
  CatchUpV6();
  if (index != nullptr || v4.indexed != v4.records.size() || v6.indexed != v6.records.size()) return;
  auto made = std::make_shared<FreeRangeIndex>();
  made->settled4 = v4.settled;
  made->recent4 = v4.recent;
  made->irregular = irregular;
  made->settled6 = v6.settled;
  made->recent6 = v6.recent;
  index = std::move(made);
  published.store(index.get(), std::memory_order_release);
}

void FreeRangeList::Clear() {
  std::lock_guard guard(lock);
  Unpublish();
  v4.Clear();
  irregular.clear();
  v6.Clear();
}

void FreeRangeList::Replace(std::vector<FreeRange> records, std::vector<FreeRangeV6> recordsV6) {
  std::lock_guard guard(lock);
  Unpublish();
  v4.Clear();
  irregular.clear();
  v6.Clear();
  v4.records = std::move(records);
  v6.records = std::move(recordsV6);
}

void FreeRangeList::Append(FreeRange range) {
  std::lock_guard guard(lock);
  Unpublish();
  v4.records.push_back(range);
  v4.quietLookups = 0;
}

void FreeRangeList::CatchUpV4() const {
  v4.CatchUp([this](const FreeRange& r, IntervalSet<uint32_t>::Interval* v) {
    if ((r.net & ~r.mask) != 0) return false;  // bits outside the mask: matches nothing
    const uint32_t mask = ToKey(r.mask);
    if (!IsContiguous(mask)) {
      irregular.push_back(r);
      return false;
    }
    *v = {ToKey(r.net), ToKey(r.net) | ~mask};
    return true;
  });
}

bool FreeRangeList::IsFree(uint32_t address) const {
  const FreeRangeIndex* p = published.load(std::memory_order_acquire);
  if (p != nullptr && p == t_held.get()) {
    const uint32_t key = ToKey(address);
    return In(p->settled4, key) || In(p->recent4, key) || (!p->irregular.empty() && ScanIsFree(p->irregular, address));
  }
  std::shared_ptr<const FreeRangeIndex> dropped;  // let go of after the lock
  std::lock_guard guard(lock);
  CatchUpAll();
  if (index != t_held) dropped = std::exchange(t_held, index);
  return IsFreeLocked(address);
}

bool FreeRangeList::IsFreeLocked(uint32_t address) const {
  if (v4.records.size() <= kScanLimit) return ScanIsFree(v4.records, address);
  bool free = v4.Contains(ToKey(address));
  const std::vector<FreeRange>& records = v4.records;
  for (size_t i = v4.indexed; i < records.size(); ++i) free = free || (address & records[i].mask) == records[i].net;
  if (!irregular.empty()) free = free || ScanIsFree(irregular, address);
  return free;
}

std::vector<FreeRange> FreeRangeList::Records() const {
  std::lock_guard guard(lock);
  return v4.records;
}

bool ScanIsFree(const std::vector<FreeRange>& records, uint32_t address) {
  for (const FreeRange& r : records) {
    if ((address & r.mask) == r.net) return true;
  }
  return false;
}

void FreeRangeList::AppendV6(const FreeRangeV6& range) {
  std::lock_guard guard(lock);
  Unpublish();
  v6.records.push_back(range);
  v6.quietLookups = 0;
}

void FreeRangeList::CatchUpV6() const {
  v6.CatchUp([](const FreeRangeV6& r, IntervalSet<WideKey>::Interval* v) {
    // Only the prefix's bits are compared: host bits written after it are dropped.
    const unsigned hostBits = 128 - std::min(r.prefixLength, 128u);
    const uint64_t highHost = hostBits <= 64    ? 0
                              : hostBits == 128 ? ~uint64_t{0}
                                                : (uint64_t{1} << (hostBits - 64)) - 1;
    const uint64_t lowHost = hostBits >= 64 ? ~uint64_t{0} : (uint64_t{1} << hostBits) - 1;
    const WideKey net = ToWide(r.net);
    *v = {{net.high & ~highHost, net.low & ~lowHost}, {net.high | highHost, net.low | lowHost}};
    return true;
  });
}

bool FreeRangeList::IsFreeV6(const Ipv6Address& address) const {
  const FreeRangeIndex* p = published.load(std::memory_order_acquire);
  if (p != nullptr && p == t_held.get()) {
    const WideKey key = ToWide(address);
    return In(p->settled6, key) || In(p->recent6, key);
  }
  std::shared_ptr<const FreeRangeIndex> dropped;
  std::lock_guard guard(lock);
  CatchUpAll();
  if (index != t_held) dropped = std::exchange(t_held, index);
  return IsFreeV6Locked(address);
}

bool FreeRangeList::IsFreeV6Locked(const Ipv6Address& address) const {
  if (v6.records.size() <= kScanLimit) return ScanIsFreeV6(v6.records, address);
  if (v6.Contains(ToWide(address))) return true;
  const std::vector<FreeRangeV6>& records = v6.records;
  return std::any_of(records.begin() + static_cast<std::ptrdiff_t>(v6.indexed), records.end(),
                     [&](const FreeRangeV6& r) { return InPrefix(address, r.net, std::min(r.prefixLength, 128u)); });
}

bool ScanIsFreeV6(const std::vector<FreeRangeV6>& records, const Ipv6Address& address) {
  return std::any_of(records.begin(), records.end(),
                     [&](const FreeRangeV6& r) { return InPrefix(address, r.net, std::min(r.prefixLength, 128u)); });
}

std::vector<FreeRangeV6> FreeRangeList::RecordsV6() const {
  std::lock_guard guard(lock);
  return v6.records;
}
