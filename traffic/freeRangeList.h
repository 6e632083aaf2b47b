// The process-wide list of address ranges whose traffic is free.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

// Both fields in network byte order, as inet_addr returns them.
struct FreeRange {
  uint32_t net;
  uint32_t mask;
};

// Records keep insertion order; an address is free when (address & mask) ==
// net for some record. Lookups go through an exact index kept up to date by
// Append, so their cost does not grow with the number of records. Every
// operation takes the list's own lock and no other.
class FreeRangeList {
 public:
  FreeRangeList() = default;
  FreeRangeList(const FreeRangeList&) = delete;
  FreeRangeList& operator=(const FreeRangeList&) = delete;

  void Clear();
  void Append(FreeRange range);
  bool IsFree(uint32_t address) const;

  // The records in insertion order (a copy, taken under the lock).
  std::vector<FreeRange> Records() const;

 private:
  bool LookUp(uint32_t key) const;  // key: the address in host order
  void IndexPrefix(uint32_t first, int prefixLength);

  mutable std::mutex lock_;
  std::vector<FreeRange> records_;
  // Two bits per /24 block (host order): bit 0 the whole block is free,
  // bit 1 some addresses of it are (see fine_). Allocated with the first
  // indexable record.
  std::vector<uint64_t> blocks_;
  // Per /24 block, which of its 256 addresses are free (longer prefixes).
  std::unordered_map<uint32_t, std::array<uint64_t, 4>> fine_;
  // Records with a non-contiguous mask, scanned in order.
  std::vector<FreeRange> irregular_;
};

extern FreeRangeList FreeRanges;

// The reference answer: the in-order scan, for tests and benchmarks.
bool ScanIsFree(const std::vector<FreeRange>& records, uint32_t address);
