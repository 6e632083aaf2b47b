#include "traffic/freeRangeList.h"

#include <algorithm>
#include <bit>

FreeRangeList FreeRanges;

namespace {

constexpr uint32_t kBlockCount = 1u << 24;           // /24 blocks of the address space
constexpr uint64_t kWholeBlock = 1;                  // per-block state bits
constexpr uint64_t kSomeOfBlock = 2;

// Network byte order to numeric order, so that prefixes are leading bits.
constexpr uint32_t ToKey(uint32_t networkOrder) {
  if constexpr (std::endian::native == std::endian::big) {
    return networkOrder;
  } else {
    return (networkOrder >> 24) | ((networkOrder >> 8) & 0xFF00u) |
           ((networkOrder << 8) & 0xFF0000u) | (networkOrder << 24);
  }
}

// Masks of the form 1...10...0 (including 0 and all ones).
constexpr bool IsContiguous(uint32_t keyMask) {
  uint32_t hostBits = ~keyMask;
  return (hostBits & (hostBits + 1)) == 0;
}

uint64_t BlockState(const std::vector<uint64_t>& blocks, uint32_t block) {
  return (blocks[block >> 5] >> ((block & 31) * 2)) & 3;
}

}  // namespace

bool ScanIsFree(const std::vector<FreeRange>& records, uint32_t address) {
  for (const FreeRange& r : records) {
    if ((address & r.mask) == r.net) return true;
  }
  return false;
}

void FreeRangeList::Clear() {
  std::lock_guard guard(lock_);
  records_.clear();
  std::fill(blocks_.begin(), blocks_.end(), 0);
  fine_.clear();
  irregular_.clear();
}

void FreeRangeList::Append(FreeRange range) {
  std::lock_guard guard(lock_);
  records_.push_back(range);
  if ((range.net & ~range.mask) != 0) return;  // bits outside the mask: matches nothing
  uint32_t mask = ToKey(range.mask);
  if (!IsContiguous(mask)) {
    irregular_.push_back(range);
    return;
  }
  IndexPrefix(ToKey(range.net), std::popcount(mask));
}

void FreeRangeList::IndexPrefix(uint32_t first, int prefixLength) {
  if (blocks_.empty()) blocks_.assign(kBlockCount / 32, 0);
  if (prefixLength <= 24) {
    // Whole blocks: [first / 256, first / 256 + 2^(24 - prefixLength)).
    uint32_t begin = first >> 8;
    uint32_t end = begin + (1u << (24 - prefixLength));
    for (uint32_t b = begin; b < end;) {
      if ((b & 31) == 0 && end - b >= 32) {
        blocks_[b >> 5] = 0x5555555555555555ull;  // 32 whole blocks; partial marks no longer matter
        b += 32;
      } else {
        blocks_[b >> 5] |= kWholeBlock << ((b & 31) * 2);
        ++b;
      }
    }
    return;
  }
  uint32_t block = first >> 8;
  if (BlockState(blocks_, block) & kWholeBlock) return;
  std::array<uint64_t, 4>& bits = fine_[block];
  uint32_t low = first & 0xFF;
  uint32_t count = 1u << (32 - prefixLength);  // at most 128
  for (uint32_t i = low; i < low + count; ++i) bits[i >> 6] |= 1ull << (i & 63);
  blocks_[block >> 5] |= kSomeOfBlock << ((block & 31) * 2);
}

bool FreeRangeList::LookUp(uint32_t key) const {
  if (!blocks_.empty()) {
    uint32_t block = key >> 8;
    uint64_t state = BlockState(blocks_, block);
    if (state & kWholeBlock) return true;
    if (state & kSomeOfBlock) {
      auto it = fine_.find(block);
      uint32_t low = key & 0xFF;
      if (it != fine_.end() && (it->second[low >> 6] >> (low & 63) & 1)) return true;
    }
  }
  return false;
}

bool FreeRangeList::IsFree(uint32_t address) const {
  std::lock_guard guard(lock_);
  if (LookUp(ToKey(address))) return true;
  return !irregular_.empty() && ScanIsFree(irregular_, address);
}

std::vector<FreeRange> FreeRangeList::Records() const {
  std::lock_guard guard(lock_);
  return records_;
}
