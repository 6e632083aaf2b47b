// The process-wide list of address ranges whose traffic is free.
#pragma once

#include "platform/ipv6Address.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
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

// Records keep insertion order; an address is free when (address & mask) ==
// net for some record. Short lists are scanned; longer ones are looked up in
// an exact index kept up to date by Append, so the cost does not grow with
// the number of records. Every operation takes the list's own lock and no
// other.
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
  // Per /24 block with longer prefixes in it, which of its 256 addresses
  // are free: an open-addressing table from the block to its bitmap, so
  // neither lookups nor appends allocate nodes.
  struct FineSlot {
    uint32_t key;    // block number + 1; 0 marks an empty slot
    uint32_t index;  // into fineBits
  };
  using FineBits = std::array<uint64_t, 4>;
  // Two bits per /24 block of one /12 (host order): bit 0 the whole block is
  // free, bit 1 some addresses of it are (see fine).
  using Page = std::array<uint64_t, 128>;

  void Index(FreeRange range);
  bool LookUp(uint32_t key) const;  // key: the address in host order
  void IndexPrefix(uint32_t first, int prefixLength);
  Page* PageFor(uint32_t block);  // nullptr when the block's whole /12 is free
  FineBits& FineBitsFor(uint32_t block);
  const FineBits* FindFine(uint32_t block) const;

  mutable std::mutex lock;
  std::vector<FreeRange> records;
  // Per /12 its page: emptyPage or wholePage (nothing or all of it free),
  // or one of its own. Pages are made as ranges reach them, in chunks that
  // never move, so the index grows with what the list holds; a lookup still
  // costs two reads and no branch.
  std::vector<Page*> directory;
  std::vector<std::unique_ptr<Page[]>> chunks;
  size_t pagesInLastChunk = 0;
  Page emptyPage{};
  Page wholePage{};
  std::vector<FineSlot> fine;  // size a power of two, at most half full
  std::vector<FineBits> fineBits;
  // Records with a non-contiguous mask, scanned in order.
  std::vector<FreeRange> irregular;
  // IPv6 records in order; short lists are scanned. Longer ones are looked
  // up per prefix length among the nets of that length, sorted when a lookup
  // first needs them (the set-up appends in bulk, the listener looks up per
  // datagram), so the cost grows with the number of lengths only.
  void IndexV6(const FreeRangeV6& range);
  std::vector<FreeRangeV6> recordsV6;
  mutable std::array<std::vector<Ipv6Address>, 129> netsV6;  // by prefix length
  std::vector<unsigned> lengthsV6;                           // the lengths with nets
  mutable bool netsV6Sorted = true;
};

extern FreeRangeList FreeRanges;

// The reference answer: the in-order scan, for tests and benchmarks.
bool ScanIsFree(const std::vector<FreeRange>& records, uint32_t address);
bool ScanIsFreeV6(const std::vector<FreeRangeV6>& records, const Ipv6Address& address);
