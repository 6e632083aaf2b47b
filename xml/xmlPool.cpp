// Memory of the reader's trees. A parse adds hundreds of thousands of small
// items, so records and texts are carved from large chunks, and the arrays
// that grow in steps during a parse reuse blocks of a few size classes.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "xml/xmlRecord.h"

namespace {

long allocBudget = -1;

bool TakeAllocation() {
  if (allocBudget < 0) return true;
  if (allocBudget == 0) return false;
  --allocBudget;
  return true;
}

constexpr int kSmallClasses = kXmlSmallClasses;
constexpr size_t kSmallMax = kXmlSmallMax;
constexpr uint8_t kExact = kXmlExactBlock;
constexpr uint8_t kLarge = kXmlLargeBlock;
constexpr size_t kFirstChunk = 16 * 1024;
constexpr size_t kMaxChunk = 64 * 1024;

using ArrayHeader = XmlArrayHeader;

}  // namespace

// Precedes the header of a large block; large blocks form a list per pool.
struct XmlPoolLarge {
  XmlPoolLarge* prev;
  XmlPoolLarge* next;
  size_t capacity;
  size_t pad;
};

namespace {

using LargeLink = XmlPoolLarge;
static_assert(sizeof(LargeLink) % 16 == 0);
static_assert(offsetof(ArrayHeader, bytes) == 0);

}  // namespace

struct XmlPoolChunk {
  XmlPoolChunk* next;
  size_t pad;
};

namespace {

using Chunk = XmlPoolChunk;

ArrayHeader* HeaderOf(void* array) { return static_cast<ArrayHeader*>(array) - 1; }
LargeLink* LinkOf(void* array) {
  return reinterpret_cast<LargeLink*>(reinterpret_cast<char*>(HeaderOf(array)) - sizeof(LargeLink));
}

int ClassFor(size_t bytes) { return XmlSizeClass(bytes); }

}  // namespace


void* XmlSysAlloc(size_t bytes) { return TakeAllocation() ? std::malloc(bytes) : nullptr; }
void* XmlSysRealloc(void* block, size_t bytes) { return TakeAllocation() ? std::realloc(block, bytes) : nullptr; }
void XmlSysFree(void* block) { std::free(block); }
void XmlSetAllocBudget(long allocations) { allocBudget = allocations; }

XmlPool* XmlPoolCreate(size_t firstChunk) {
  auto* pool = static_cast<XmlPool*>(XmlSysAlloc(sizeof(XmlPool)));
  if (!pool) return nullptr;
  std::memset(pool, 0, sizeof *pool);
  // One chunk sized for the whole tree spares the system allocator a series
  // of growing blocks (and its trimming between parses).
  pool->nextChunk = firstChunk > kFirstChunk ? (firstChunk + 4095) & ~size_t{4095} : kFirstChunk;
  return pool;
}

void XmlPoolDestroy(XmlPool* pool) {
  for (Chunk* c = pool->chunks; c;) {
    Chunk* next = c->next;
    XmlSysFree(c);
    c = next;
  }
  for (LargeLink* l = pool->large; l;) {
    LargeLink* next = l->next;
    XmlSysFree(l);
    l = next;
  }
  XmlSysFree(pool);
}


void* XmlPoolAllocSlow(XmlPool* pool, size_t bytes, size_t align) {
  uintptr_t at;
  size_t need = bytes + sizeof(Chunk) + align;
  if (need > pool->nextChunk / 2) {
    // Big enough for a chunk of its own; the current chunk stays in use.
    auto* c = static_cast<Chunk*>(XmlSysAlloc(need));
    if (!c) return nullptr;
    c->next = pool->chunks;
    pool->chunks = c;
    at = (reinterpret_cast<uintptr_t>(c + 1) + (align - 1)) & ~(uintptr_t{align} - 1);
    return reinterpret_cast<void*>(at);
  }
  auto* c = static_cast<Chunk*>(XmlSysAlloc(pool->nextChunk));
  if (!c) return nullptr;
  c->next = pool->chunks;
  pool->chunks = c;
  pool->top = reinterpret_cast<char*>(c + 1);
  pool->end = reinterpret_cast<char*>(c) + pool->nextChunk;
  pool->nextChunk = pool->nextChunk < kMaxChunk ? pool->nextChunk * 2 : kMaxChunk;
  return XmlPoolAlloc(pool, bytes, align);
}


namespace {

size_t Capacity(const ArrayHeader* h, const void* array) {
  if (h->sizeClass < kSmallClasses) return size_t{16} << h->sizeClass;
  if (h->sizeClass == kLarge) return LinkOf(const_cast<void*>(array))->capacity;
  return h->bytes;
}

// Puts `block` (or nothing) where a large block stood between prev and next.
void Relink(XmlPool* pool, LargeLink* block, LargeLink* prev, LargeLink* next, LargeLink* replacement) {
  (void)block;
  if (prev) prev->next = replacement ? replacement : next;
  else pool->large = replacement ? replacement : next;
  if (next) next->prev = replacement ? replacement : prev;
}

void* NewLarge(XmlPool* pool, size_t capacity) {
  auto* link = static_cast<LargeLink*>(XmlSysAlloc(sizeof(LargeLink) + sizeof(ArrayHeader) + capacity));
  if (!link) return nullptr;
  link->capacity = capacity;
  link->prev = nullptr;
  link->next = pool->large;
  if (link->next) link->next->prev = link;
  pool->large = link;
  auto* h = reinterpret_cast<ArrayHeader*>(link + 1);
  h->sizeClass = kLarge;
  return h + 1;
}

void* NewSmall(XmlPool* pool, int sizeClass) {
  if (void* block = pool->freeBlocks[sizeClass]) {
    std::memcpy(&pool->freeBlocks[sizeClass], block, sizeof(void*));
    return block;
  }
  void* raw = XmlPoolAlloc(pool, sizeof(ArrayHeader) + (size_t{16} << sizeClass), 8);
  if (!raw) return nullptr;
  auto* h = static_cast<ArrayHeader*>(raw);
  h->sizeClass = static_cast<uint8_t>(sizeClass);
  return h + 1;
}

}  // namespace

void XmlPoolFreeArraySlow(XmlPool* pool, void* array) {
  if (!array) return;
  ArrayHeader* h = HeaderOf(array);
  if (h->sizeClass < kSmallClasses) {
    std::memcpy(array, &pool->freeBlocks[h->sizeClass], sizeof(void*));
    pool->freeBlocks[h->sizeClass] = array;
  } else if (h->sizeClass == kLarge) {
    LargeLink* link = LinkOf(array);
    Relink(pool, link, link->prev, link->next, nullptr);
    XmlSysFree(link);
  }
  // Exact blocks stay carved until the pool goes.
}

void* XmlPoolResizeArraySlow(XmlPool* pool, void* array, size_t bytes) {
  if (bytes > UINT32_MAX) return nullptr;
  size_t old = 0;
  if (array) {
    ArrayHeader* h = HeaderOf(array);
    old = h->bytes;
    if (bytes <= Capacity(h, array)) {
      h->bytes = static_cast<uint32_t>(bytes);
      return array;
    }
    if (h->sizeClass == kLarge) {
      // Grow geometrically underneath, so a long child list is not copied at every step.
      LargeLink* link = LinkOf(array);
      size_t capacity = link->capacity * 2 > bytes ? link->capacity * 2 : bytes;
      LargeLink* prev = link->prev;
      LargeLink* next = link->next;
      auto* moved = static_cast<LargeLink*>(XmlSysRealloc(link, sizeof(LargeLink) + sizeof(ArrayHeader) + capacity));
      if (!moved) return nullptr;
      moved->capacity = capacity;
      Relink(pool, moved, prev, next, moved);
      auto* h2 = reinterpret_cast<ArrayHeader*>(moved + 1);
      h2->bytes = static_cast<uint32_t>(bytes);
      return h2 + 1;
    }
  }
  void* grown;
  if (bytes <= kSmallMax) {
    grown = NewSmall(pool, ClassFor(bytes));
  } else {
    size_t capacity = old * 2 > bytes ? old * 2 : bytes;
    grown = NewLarge(pool, capacity);
  }
  if (!grown) return nullptr;
  HeaderOf(grown)->bytes = static_cast<uint32_t>(bytes);
  if (old) std::memcpy(grown, array, old < bytes ? old : bytes);
  XmlPoolFreeArray(pool, array);
  return grown;
}

void* XmlPoolTrimArraySlow(XmlPool* pool, void* array, size_t bytes) {
  ArrayHeader* h = HeaderOf(array);
  if (h->sizeClass == kExact && bytes <= h->bytes) {
    h->bytes = static_cast<uint32_t>(bytes);
    return array;
  }
  if (h->sizeClass == kLarge) {
    LargeLink* link = LinkOf(array);
    LargeLink* prev = link->prev;
    LargeLink* next = link->next;
    auto* moved = static_cast<LargeLink*>(XmlSysRealloc(link, sizeof(LargeLink) + sizeof(ArrayHeader) + bytes));
    if (!moved) return nullptr;
    moved->capacity = bytes;
    Relink(pool, moved, prev, next, moved);
    auto* h2 = reinterpret_cast<ArrayHeader*>(moved + 1);
    h2->bytes = static_cast<uint32_t>(bytes);
    return h2 + 1;
  }
  auto* raw = static_cast<ArrayHeader*>(XmlPoolAlloc(pool, sizeof(ArrayHeader) + bytes, 8));
  if (!raw) return nullptr;
  raw->bytes = static_cast<uint32_t>(bytes);
  raw->sizeClass = kExact;
  std::memcpy(raw + 1, array, bytes < h->bytes ? bytes : h->bytes);
  XmlPoolFreeArray(pool, array);
  return raw + 1;
}

