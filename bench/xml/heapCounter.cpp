/*
 * Replaces the C allocation functions with wrappers that forward to glibc's own entries. While
 * counting is on, they keep a running total of usable block sizes, and growth also raises a
 * recorded peak, which stopping returns. The counters are atomic because any thread may allocate.
 */
#include "heapCounter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

extern "C" {
// Calling malloc from the wrappers would come straight back to them.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<intptr_t> inUse{0};
std::atomic<intptr_t> peak{0};

void Grew(void* p) {
  if (!p || !counting.load(std::memory_order_relaxed)) return;
  const intptr_t now =
      inUse.fetch_add(static_cast<intptr_t>(malloc_usable_size(p))) + static_cast<intptr_t>(malloc_usable_size(p));
  intptr_t seen = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads `seen`, so the loop ends once another thread has stored a peak at
  // least as high.
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

void Shrank(void* p) {
  if (p && counting.load(std::memory_order_relaxed)) inUse.fetch_sub(static_cast<intptr_t>(malloc_usable_size(p)));
}

}  // namespace

void HeapCountStart() {
  inUse = 0;
  peak = 0;
  counting = true;
}

size_t HeapCountStop() {
  counting = false;
  return static_cast<size_t>(peak.load());
}

extern "C" {

void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  Grew(p);
  return p;
}

void* calloc(size_t n, size_t s) {
  void* p = __libc_calloc(n, s);
  Grew(p);
  return p;
}

void* realloc(void* old, size_t n) {
  if (!counting.load(std::memory_order_relaxed)) return __libc_realloc(old, n);
  // Read first: after the call the old block may be gone.
  const intptr_t before = old ? static_cast<intptr_t>(malloc_usable_size(old)) : 0;
  void* p = __libc_realloc(old, n);
  if (p) {
    inUse.fetch_sub(before);
    Grew(p);
  } else if (n == 0) {
    // Null for size 0 means the old block was freed; null otherwise leaves it allocated, so the
    // total stands.
    inUse.fetch_sub(before);
  }
  return p;
}

void free(void* p) {
  // The size can only be read before the block is released.
  Shrank(p);
  __libc_free(p);
}

void* memalign(size_t align, size_t n) {
  void* p = __libc_memalign(align, n);
  Grew(p);
  return p;
}

void* aligned_alloc(size_t align, size_t n) { return memalign(align, n); }

int posix_memalign(void** out, size_t align, size_t n) {
  void* p = memalign(align, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}

}  // extern "C"
