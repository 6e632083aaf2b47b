// The process-wide list of address ranges whose traffic is free.
#pragma once

#include "platform/ipv6Address.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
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
  // Takes `batch` (any order, overlaps allowed) as the whole set, sorting
  // and joining it in its own storage.
  void Assign(std::vector<Interval>&& batch);
  // Takes the union of two sets as the whole set.
  void AssignUnion(const IntervalSet& a, const IntervalSet& b);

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

struct FreeRangeIndex;

// Records keep insertion order; an address is free when (address & mask) ==
// net for some record. Lookups look the records up as sorted intervals,
// built when a lookup first meets records appended since the last one (the
// set-up appends in bulk; the listener looks up per datagram and may do so
// while the set-up fills the list). Until then the few newest records are
// scanned. Appends, clears and the folding in take the list's own lock and
// no other; so does a lookup, except when nothing has been appended since
// the last one: then it reads an immutable index, which each thread that
// reads it keeps alive (until its next locked lookup or its exit), and takes
// no lock.
class FreeRangeList {
 public:
  FreeRangeList() = default;
  FreeRangeList(const FreeRangeList&) = delete;
  FreeRangeList& operator=(const FreeRangeList&) = delete;

  void Clear();
  // Takes the records as the whole list in one step: a lookup finds either
  // the old list or the new one, never a part of either.
  void Replace(std::vector<FreeRange> records, std::vector<FreeRangeV6> recordsV6);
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
    // Never changed once made: a published index shares them. Null: empty.
    std::shared_ptr<const IntervalSet<Key>> settled;
    std::shared_ptr<const IntervalSet<Key>> recent;
    void Clear();
    template <class ToInterval>
    void CatchUp(ToInterval toInterval);
    bool Contains(const Key& key) const;
  };

  void CatchUpV4() const;
  void CatchUpV6() const;
  // Under the lock: folds in what is pending and, once every record is in
  // the intervals, publishes them for lock-free lookups.
  void CatchUpAll() const;
  // Under the lock: lookups take the lock again until the next publication.
  void Unpublish();
  bool IsFreeLocked(uint32_t address) const;
  bool IsFreeV6Locked(const Ipv6Address& address) const;

  mutable std::mutex lock;
  // The list's own reference to the published index, and its address for
  // readers (null while records wait to be folded in). A reader dereferences
  // it only when it holds the same index itself.
  mutable std::shared_ptr<const FreeRangeIndex> index;
  mutable std::atomic<const FreeRangeIndex*> published{nullptr};
  mutable Family<FreeRange, uint32_t> v4;
  // IPv4 records with a non-contiguous mask, scanned in order.
  mutable std::vector<FreeRange> irregular;
  mutable Family<FreeRangeV6, WideKey> v6;
};

extern FreeRangeList FreeRanges;

// The reference answer: the in-order scan, for tests and benchmarks.
bool ScanIsFree(const std::vector<FreeRange>& records, uint32_t address);
bool ScanIsFreeV6(const std::vector<FreeRangeV6>& records, const Ipv6Address& address);
