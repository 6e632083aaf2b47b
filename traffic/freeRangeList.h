// The process-wide list of address ranges whose traffic is free.
#pragma once

#include "platform/ipv6Address.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <vector>

// Both fields in network byte order, as inet_addr returns them.
struct FreeRange {
  uint32_t net;
  uint32_t mask;
};

// An IPv6 free range: `net` with the bits after its prefix cleared.
struct FreeRangeV6 {
  Ipv6Address net;
  unsigned prefixLength;  // 0 to 128
};

// An IPv6 address as a number: its first eight bytes, then the last eight.
struct WideKey {
  uint64_t high;
  uint64_t low;
};

// Sorted disjoint intervals of keys, adjacent ones joined, with a directory
// from a key's leading bits to the intervals that start there: a lookup reads
// one directory slot and, as the intervals spread, one or two intervals; where
// they crowd it searches the few of its slot.
template <class Key>
class IntervalSet {
 public:
  struct Interval {
    Key first;
    Key last;
  };

  bool Contains(const Key& key) const;
  size_t Size() const { return intervals.size(); }
  bool Empty() const { return intervals.empty(); }
  void Clear();
  // Takes `batch` (any order, overlaps allowed) as the whole set, sorting
  // and joining it in its own storage.
  void Assign(std::vector<Interval>&& batch);
  // Adds a set's intervals to this one's.
  void Merge(const IntervalSet& other);

 private:
  // The leading bits the directory reads: all of an IPv4 key, the first half
  // of an IPv6 one.
  using Top = std::conditional_t<std::is_same_v<Key, WideKey>, uint64_t, Key>;
  void BuildDirectory();

  std::vector<Interval> intervals;
  std::vector<uint32_t> directory;  // per slot its first interval, then the count
  Top base = 0;                     // the leading bits of the first interval's first key
  unsigned shift = 0;
  Top lastSlot = 0;
};

// Records keep insertion order; an address is free when (address & mask) ==
// net for some record. Lookups look the records up as sorted intervals,
// built when a lookup first meets records appended since the last one (the
// set-up appends in bulk; the listener looks up per datagram and may do so
// while the set-up fills the list). Until then the few newest records are
// scanned, and short lists are only ever scanned. Every operation takes the
// list's own lock and no other.
class FreeRangeList {
 public:
  FreeRangeList() = default;
  FreeRangeList(const FreeRangeList&) = delete;
  FreeRangeList& operator=(const FreeRangeList&) = delete;

  void Clear();
  void Append(FreeRange range);
  bool IsFree(uint32_t address) const;
  void AppendV6(const FreeRangeV6& range);
  bool IsFreeV6(const Ipv6Address& address) const;

  // The records in insertion order (a copy, taken under the lock).
  std::vector<FreeRange> Records() const;
  std::vector<FreeRangeV6> RecordsV6() const;

 private:
  // The intervals of one family's records [0, indexed). New records go into
  // `recent`, kept small, and from there into `settled` now and then, so a
  // list filled while it is being asked costs far less than a rebuild per
  // lookup; once lookups find nothing new for a while all of it is settled.
  template <class Record, class Key>
  struct Family {
    std::vector<Record> records;
    size_t indexed = 0;
    unsigned quietLookups = 0;  // since the last append, while something is unsettled
    IntervalSet<Key> settled;
    IntervalSet<Key> recent;
    void Clear();
    template <class ToInterval>
    void CatchUp(ToInterval toInterval);
    bool Contains(const Key& key) const { return settled.Contains(key) || recent.Contains(key); }
  };

  void CatchUpV4() const;
  void CatchUpV6() const;

  mutable std::mutex lock;
  mutable Family<FreeRange, uint32_t> v4;
  // IPv4 records with a non-contiguous mask, scanned in order.
  mutable std::vector<FreeRange> irregular;
  mutable Family<FreeRangeV6, WideKey> v6;
};

extern FreeRangeList FreeRanges;

// The reference answer: the in-order scan, for tests and benchmarks.
bool ScanIsFree(const std::vector<FreeRange>& records, uint32_t address);
bool ScanIsFreeV6(const std::vector<FreeRangeV6>& records, const Ipv6Address& address);
