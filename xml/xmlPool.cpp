// Memory of the reader's trees. A parse adds hundreds of thousands of small
// items, so records and texts are carved from large chunks, the arrays that
// grow in steps during a parse reuse blocks of a few size classes, and arrays
// above those classes are system blocks that grow geometrically underneath.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/liveCount.h"
#include "xml/xmlRecord.h"

struct XmlPoolChunk {
  XmlPoolChunk* next;
  size_t pad;  // keeps what follows 16-byte aligned
};

// Precedes the header of a large block; a pool's large blocks form a list.
struct XmlPoolLarge {
  XmlPoolLarge* prev;
  XmlPoolLarge* next;
  size_t capacity;
  size_t pad;
};

namespace {

using Chunk = XmlPoolChunk;
using Large = XmlPoolLarge;
static_assert(sizeof(Large) % 16 == 0);

constexpr size_t kFirstChunk = 16 * 1024;
constexpr size_t kMaxChunk = 64 * 1024;  // below the usual threshold for mapping blocks

long g_allocBudget = -1;

bool TakeAllocation() {
  if (g_allocBudget < 0) return true;
  if (g_allocBudget == 0) return false;
  --g_allocBudget;
  return true;
}

Large* LargeOf(void* array) {
  return reinterpret_cast<Large*>(reinterpret_cast<char*>(XmlHeaderOf(array)) - sizeof(Large));
}

size_t Capacity(void* array) {
  const XmlArrayHeader* h = XmlHeaderOf(array);
  return h->sizeClass < kXmlSmallClasses ? size_t{16} << h->sizeClass : LargeOf(array)->capacity;
}

// Puts `moved` (or nothing) where a large block stood between prev and next.
void Relink(XmlPool* pool, Large* prev, Large* next, Large* moved) {
  if (prev) prev->next = moved ? moved : next;
  else pool->large = moved ? moved : next;
  if (next) next->prev = moved ? moved : prev;
}

// Resizes a large block (realloc keeps the contents) to `capacity`.
void* ReallocLarge(XmlPool* pool, void* array, size_t capacity, size_t bytes) {
  Large* block = LargeOf(array);
  Large* prev = block->prev;
  Large* next = block->next;
  auto* moved = static_cast<Large*>(XmlSysRealloc(block, sizeof(Large) + sizeof(XmlArrayHeader) + capacity));
  if (!moved) return nullptr;
  moved->capacity = capacity;
  Relink(pool, prev, next, moved);
  auto* h = reinterpret_cast<XmlArrayHeader*>(moved + 1);
  h->bytes = static_cast<uint32_t>(bytes);
  return h + 1;
}

void* NewLarge(XmlPool* pool, size_t capacity) {
  auto* block = static_cast<Large*>(XmlSysAlloc(sizeof(Large) + sizeof(XmlArrayHeader) + capacity));
  if (!block) return nullptr;
  block->capacity = capacity;
  block->prev = nullptr;
  block->next = pool->large;
  if (block->next) block->next->prev = block;
  pool->large = block;
  auto* h = reinterpret_cast<XmlArrayHeader*>(block + 1);
  h->sizeClass = kXmlLargeBlock;
  return h + 1;
}

void* NewSmall(XmlPool* pool, int sizeClass) {
  if (void* block = pool->freeBlocks[sizeClass]) {
    std::memcpy(&pool->freeBlocks[sizeClass], block, sizeof(void*));
    return block;
  }
  auto* h = static_cast<XmlArrayHeader*>(XmlPoolAlloc(pool, sizeof(XmlArrayHeader) + (size_t{16} << sizeClass), 8));
  if (!h) return nullptr;
  h->sizeClass = static_cast<uint8_t>(sizeClass);
  return h + 1;
}

}  // namespace

void* XmlSysAlloc(size_t bytes) {
  void* block = TakeAllocation() ? std::malloc(bytes) : nullptr;
  if (block) live::Add(live::ReaderBlocks, 1);
  return block;
}
void* XmlSysRealloc(void* block, size_t bytes) {
  void* moved = TakeAllocation() ? std::realloc(block, bytes) : nullptr;
  if (moved && !block) live::Add(live::ReaderBlocks, 1);
  return moved;
}
void XmlSysFree(void* block) {
  if (block) live::Add(live::ReaderBlocks, -1);
  std::free(block);
}
void XmlSetAllocBudget(long allocations) { g_allocBudget = allocations; }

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
  for (Large* l = pool->large; l;) {
    Large* next = l->next;
    XmlSysFree(l);
    l = next;
  }
  XmlSysFree(pool);
}

void* XmlPoolAllocSlow(XmlPool* pool, size_t bytes, size_t align) {
  const size_t need = bytes + sizeof(Chunk) + align;
  if (need > pool->nextChunk / 2) {
    // Big enough for a chunk of its own; the current chunk stays in use.
    auto* c = static_cast<Chunk*>(XmlSysAlloc(need));
    if (!c) return nullptr;
    c->next = pool->chunks;
    pool->chunks = c;
    const uintptr_t at = (reinterpret_cast<uintptr_t>(c + 1) + (align - 1)) & ~(uintptr_t{align} - 1);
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

void XmlPoolFreeArraySlow(XmlPool* pool, void* array) {
  if (XmlHeaderOf(array)->sizeClass != kXmlLargeBlock) return;
  Large* block = LargeOf(array);
  Relink(pool, block->prev, block->next, nullptr);
  XmlSysFree(block);
}

void* XmlPoolResizeArraySlow(XmlPool* pool, void* array, size_t bytes) {
  if (bytes > UINT32_MAX) return nullptr;
  size_t old = 0;
  if (array) {
    XmlArrayHeader* h = XmlHeaderOf(array);
    old = h->bytes;
    if (bytes <= Capacity(array)) {
      h->bytes = static_cast<uint32_t>(bytes);
      return array;
    }
    if (h->sizeClass == kXmlLargeBlock) {
      // Geometric growth underneath, so a long child list is not copied at every step.
      const size_t capacity = Capacity(array) * 2 > bytes ? Capacity(array) * 2 : bytes;
      return ReallocLarge(pool, array, capacity, bytes);
    }
  }
  void* grown =
      bytes <= kXmlSmallMax ? NewSmall(pool, XmlSizeClass(bytes)) : NewLarge(pool, old * 2 > bytes ? old * 2 : bytes);
  if (!grown) return nullptr;
  XmlHeaderOf(grown)->bytes = static_cast<uint32_t>(bytes);
  if (old) std::memcpy(grown, array, old < bytes ? old : bytes);
  XmlPoolFreeArray(pool, array);
  return grown;
}

void* XmlPoolTrimLarge(XmlPool* pool, void* array, size_t bytes) { return ReallocLarge(pool, array, bytes, bytes); }
