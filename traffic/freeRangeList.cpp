#include "traffic/freeRangeList.h"

#include <algorithm>
#include <bit>
#include <cmath>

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
void IntervalSet<Key>::Clear() {
  intervals = {};
  directory = {};
}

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
void IntervalSet<Key>::Merge(const IntervalSet& other) {
  if (other.Empty()) return;
  std::vector<Interval> out;
  out.reserve(intervals.size() + other.intervals.size());
  auto a = intervals.cbegin(), b = other.intervals.cbegin();
  while (a != intervals.cend() || b != other.intervals.cend()) {
    if (b == other.intervals.cend() || (a != intervals.cend() && Less(a->first, b->first))) {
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

template <class Record, class Key>
void FreeRangeList::Family<Record, Key>::Clear() {
  records.clear();
  indexed = 0;
  quietLookups = 0;
  settled.Clear();
  recent.Clear();
}

// `toInterval(record, &interval)` gives the record's interval, or false for
// a record that it has handled otherwise.
template <class Record, class Key>
template <class ToInterval>
void FreeRangeList::Family<Record, Key>::CatchUp(ToInterval toInterval) {
  const size_t fresh = records.size() - indexed;
  if (fresh == 0 && recent.Empty()) return;
  const bool settle = ++quietLookups >= kQuietLookups;
  if (fresh <= kScanLimit && !settle) return;
  if (fresh != 0) {
    std::vector<typename IntervalSet<Key>::Interval> batch;
    batch.reserve(fresh);
    typename IntervalSet<Key>::Interval v;
    for (size_t i = indexed; i < records.size(); ++i) {
      if (toInterval(records[i], &v)) batch.push_back(v);
    }
    indexed = records.size();
    if (settled.Empty() && recent.Empty()) {
      settled.Assign(std::move(batch));  // the set-up's bulk fill: one sort, no merge
    } else {
      IntervalSet<Key> added;
      added.Assign(std::move(batch));
      recent.Merge(added);
    }
  }
  // Merging into `settled` costs its size; waiting until `recent` holds about
  // its square root keeps a fill that is asked after every append near
  // n * sqrt(n) in all, while `recent` stays quick to merge into.
  const double limit = 64 + 4 * std::sqrt(static_cast<double>(settled.Size()));
  if (settle || static_cast<double>(recent.Size()) > limit) {
    settled.Merge(recent);
    recent.Clear();
  }
  if (settle) quietLookups = 0;
}

void FreeRangeList::Clear() {
  std::lock_guard guard(lock);
  v4.Clear();
  irregular.clear();
  v6.Clear();
}

void FreeRangeList::Append(FreeRange range) {
  std::lock_guard guard(lock);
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
  std::lock_guard guard(lock);
  if (v4.records.size() <= kScanLimit) return ScanIsFree(v4.records, address);
  CatchUpV4();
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
  std::lock_guard guard(lock);
  if (v6.records.size() <= kScanLimit) return ScanIsFreeV6(v6.records, address);
  CatchUpV6();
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
