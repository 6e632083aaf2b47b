#include "traffic/freeRangeList.h"

#include <algorithm>
#include <bit>

FreeRangeList FreeRanges;

namespace {

constexpr uint32_t kPageCount = 1u << 12;      // /12 parts of the address space
constexpr uint32_t kBlocksPerPage = 1u << 12;  // /24 blocks in each
constexpr size_t kPagesPerChunk = 32;
// Up to this many records an in-order scan beats the index, whose pages cost
// a cache miss per lookup; the index is built when the list grows past it, so
// short lists neither pay for it nor allocate it.
constexpr size_t kScanLimit = 16;
constexpr uint64_t kWholeBlock = 1;  // per-block state bits
constexpr uint64_t kSomeOfBlock = 2;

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

// Blocks of one file cluster; mix all bits into the low ones used as slot.
size_t Hash(uint32_t block) {
  block ^= block >> 16;
  block *= 0x85EBCA6Bu;
  block ^= block >> 13;
  block *= 0xC2B2AE35u;
  return block ^ (block >> 16);
}

// `block` counts within its page here.
template <class Page>
uint64_t BlockState(const Page& page, uint32_t block) {
  return (page[block >> 5] >> ((block & 31) * 2)) & 3;
}

}  // namespace

bool ScanIsFree(const std::vector<FreeRange>& records, uint32_t address) {
  for (const FreeRange& r : records) {
    if ((address & r.mask) == r.net) return true;
  }
  return false;
}

void FreeRangeList::Clear() {
  std::lock_guard guard(lock);
  records.clear();
  directory.clear();
  chunks.clear();
  pagesInLastChunk = 0;
  std::fill(fine.begin(), fine.end(), FineSlot{});
  fineBits.clear();
  irregular.clear();
  recordsV6.clear();
  for (std::vector<Ipv6Address>& nets : netsV6) nets.clear();
  lengthsV6.clear();
  netsV6Sorted = true;
}

void FreeRangeList::Append(FreeRange range) {
  std::lock_guard guard(lock);
  records.push_back(range);
  if (records.size() < kScanLimit) return;
  if (records.size() == kScanLimit) {
    for (const FreeRange& r : records) Index(r);
  } else {
    Index(range);
  }
}

void FreeRangeList::Index(FreeRange range) {
  if ((range.net & ~range.mask) != 0) return;  // bits outside the mask: matches nothing
  uint32_t mask = ToKey(range.mask);
  if (!IsContiguous(mask)) {
    irregular.push_back(range);
    return;
  }
  IndexPrefix(ToKey(range.net), std::popcount(mask));
}

FreeRangeList::Page* FreeRangeList::PageFor(uint32_t block) {
  Page*& entry = directory[block / kBlocksPerPage];
  if (entry == &wholePage) return nullptr;
  if (entry == &emptyPage) {
    if (chunks.empty() || pagesInLastChunk == kPagesPerChunk) {
      chunks.push_back(std::make_unique<Page[]>(kPagesPerChunk));  // zeroed: nothing free yet
      pagesInLastChunk = 0;
    }
    entry = &chunks.back()[pagesInLastChunk++];
  }
  return entry;
}

void FreeRangeList::IndexPrefix(uint32_t first, int prefixLength) {
  if (directory.empty()) {
    directory.assign(kPageCount, &emptyPage);
    wholePage.fill(0x5555555555555555ull);
  }
  if (prefixLength <= 24) {
    // Whole blocks: [first / 256, first / 256 + 2^(24 - prefixLength)).
    uint32_t begin = first >> 8;
    uint32_t end = begin + (1u << (24 - prefixLength));
    for (uint32_t b = begin; b < end;) {
      const uint32_t pageEnd = (b / kBlocksPerPage + 1) * kBlocksPerPage;
      if (b % kBlocksPerPage == 0 && end - b >= kBlocksPerPage) {
        directory[b / kBlocksPerPage] = &wholePage;  // its page, if any, is no longer read
        b = pageEnd;
        continue;
      }
      Page* page = PageFor(b);
      if (!page) {
        b = pageEnd;
        continue;
      }
      const uint32_t stop = end < pageEnd ? end : pageEnd;
      for (; b < stop;) {
        const uint32_t at = b % kBlocksPerPage;
        if ((b & 31) == 0 && stop - b >= 32) {
          (*page)[at >> 5] = 0x5555555555555555ull;  // 32 whole blocks; partial marks no longer matter
          b += 32;
        } else {
          (*page)[at >> 5] |= kWholeBlock << ((at & 31) * 2);
          ++b;
        }
      }
    }
    return;
  }
  uint32_t block = first >> 8;
  Page* page = PageFor(block);
  if (!page) return;
  const uint32_t at = block % kBlocksPerPage;
  if (BlockState(*page, at) & kWholeBlock) return;
  FineBits& bits = FineBitsFor(block);
  uint32_t low = first & 0xFF;
  uint32_t count = 1u << (32 - prefixLength);  // at most 128
  for (uint32_t i = low; i < low + count; ++i) bits[i >> 6] |= 1ull << (i & 63);
  (*page)[at >> 5] |= kSomeOfBlock << ((at & 31) * 2);
}

FreeRangeList::FineBits& FreeRangeList::FineBitsFor(uint32_t block) {
  if ((fineBits.size() + 1) * 2 > fine.size()) {
    std::vector<FineSlot> old(std::max<size_t>(64, fine.size() * 2));
    old.swap(fine);
    size_t mask = fine.size() - 1;
    for (const FineSlot& slot : old) {
      if (slot.key == 0) continue;
      size_t i = Hash(slot.key - 1) & mask;
      while (fine[i].key != 0) i = (i + 1) & mask;
      fine[i] = slot;
    }
  }
  size_t mask = fine.size() - 1;
  for (size_t i = Hash(block) & mask;; i = (i + 1) & mask) {
    FineSlot& slot = fine[i];
    if (slot.key == block + 1) return fineBits[slot.index];
    if (slot.key == 0) {
      slot = {block + 1, static_cast<uint32_t>(fineBits.size())};
      return fineBits.emplace_back();
    }
  }
}

const FreeRangeList::FineBits* FreeRangeList::FindFine(uint32_t block) const {
  if (fine.empty()) return nullptr;
  size_t mask = fine.size() - 1;
  for (size_t i = Hash(block) & mask;; i = (i + 1) & mask) {
    const FineSlot& slot = fine[i];
    if (slot.key == block + 1) return &fineBits[slot.index];
    if (slot.key == 0) return nullptr;
  }
}

// Free and paid sources alternate at random, so the common path has no
// branch on the answer; only the rare partly free blocks take one.
bool FreeRangeList::LookUp(uint32_t key) const {
  if (directory.empty()) return false;
  uint32_t block = key >> 8;
  uint64_t state = BlockState(*directory[block / kBlocksPerPage], block % kBlocksPerPage);
  if (state & kSomeOfBlock) [[unlikely]] {
    const FineBits* fine = FindFine(block);
    uint32_t low = key & 0xFF;
    return (state & kWholeBlock) || (fine != nullptr && ((*fine)[low >> 6] >> (low & 63) & 1));
  }
  return state & kWholeBlock;
}

bool FreeRangeList::IsFree(uint32_t address) const {
  std::lock_guard guard(lock);
  if (records.size() < kScanLimit) return ScanIsFree(records, address);
  bool free = LookUp(ToKey(address));
  if (!irregular.empty()) free = free || ScanIsFree(irregular, address);
  return free;
}

std::vector<FreeRange> FreeRangeList::Records() const {
  std::lock_guard guard(lock);
  return records;
}

namespace {

Ipv6Address PrefixOf(Ipv6Address a, unsigned length) {
  for (unsigned bit = length; bit < 128; ++bit) a[bit / 8] &= static_cast<uint8_t>(~(0x80u >> (bit % 8)));
  return a;
}

}  // namespace

void FreeRangeList::AppendV6(const FreeRangeV6& range) {
  std::lock_guard guard(lock);
  recordsV6.push_back(range);
  if (recordsV6.size() < kScanLimit) return;
  if (recordsV6.size() == kScanLimit) {
    for (const FreeRangeV6& r : recordsV6) IndexV6(r);
  } else {
    IndexV6(range);
  }
}

void FreeRangeList::IndexV6(const FreeRangeV6& range) {
  unsigned length = std::min(range.prefixLength, 128u);
  std::vector<Ipv6Address>& nets = netsV6[length];
  if (nets.empty()) lengthsV6.insert(std::lower_bound(lengthsV6.begin(), lengthsV6.end(), length), length);
  nets.push_back(PrefixOf(range.net, length));  // only the prefix's bits are compared
  netsV6Sorted = false;
}

bool FreeRangeList::IsFreeV6(const Ipv6Address& address) const {
  std::lock_guard guard(lock);
  if (recordsV6.size() < kScanLimit) return ScanIsFreeV6(recordsV6, address);
  if (!netsV6Sorted) {
    for (unsigned length : lengthsV6) std::sort(netsV6[length].begin(), netsV6[length].end());
    netsV6Sorted = true;
  }
  for (unsigned length : lengthsV6) {
    const std::vector<Ipv6Address>& nets = netsV6[length];
    if (std::binary_search(nets.begin(), nets.end(), PrefixOf(address, length))) return true;
  }
  return false;
}

bool ScanIsFreeV6(const std::vector<FreeRangeV6>& records, const Ipv6Address& address) {
  return std::any_of(records.begin(), records.end(),
                     [&](const FreeRangeV6& r) { return InPrefix(address, r.net, r.prefixLength); });
}

std::vector<FreeRangeV6> FreeRangeList::RecordsV6() const {
  std::lock_guard guard(lock);
  return recordsV6;
}
