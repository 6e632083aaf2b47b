// Reader internals shared by the tree, the parser and the tests: the element
// record, its per-parse memory pool and the array growth rule.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/uniqueHandle.h"
#include "xml/xmlParser.h"

// The parser's per-element steps are small and run hundreds of thousands of
// times; the shipped build is optimised for size, which would leave each one
// a call. These are inlined regardless.
#if defined(__GNUC__)
#define XML_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define XML_ALWAYS_INLINE inline
#endif

// Step by which record arrays grow: 50 while a parse runs, 0 otherwise.
// NOLINTNEXTLINE(readability-identifier-naming): the design's name
extern int growStep;

// Every system allocation of the reader goes through these, so tests can make
// the n-th one fail (a negative budget, the default, never fails) and see
// that every block went back (live::ReaderBlocks).
void* XmlSysAlloc(size_t bytes);
void* XmlSysRealloc(void* block, size_t bytes);
void XmlSysFree(void* block);
void XmlSetAllocBudget(long allocations);

// An owned system block of the reader.
template <typename T>
struct XmlSysFreePolicy {
  using Handle = T*;
  static Handle None() { return nullptr; }
  static void Close(Handle block) { XmlSysFree(block); }
};
using XmlSysChars = UniqueHandle<XmlSysFreePolicy<char>>;

// One pool per parsed document: records, texts and arrays of a tree live in
// it. Growing arrays come from size classes with free lists, so the trim at
// each end tag is cheap.
struct XmlPool {
  char* top;  // the current chunk's free part
  char* end;
  int32_t records;  // live records; the pool goes with the last
  int32_t handles;  // XmlElement handles to its records; the pool goes with the last
  struct XmlPoolChunk* chunks;
  size_t nextChunk;
  void* freeBlocks[8];         // by size class (kXmlSmallClasses)
  struct XmlPoolLarge* large;  // list of large blocks
};
// With no records; the first XmlNewRecord retains it. `firstChunk`: the
// bytes the tree is expected to need, 0 when unknown.
XmlPool* XmlPoolCreate(size_t firstChunk);
// Records release the pool with the last of them, handles with the last of
// theirs (see ReleaseHandle); either frees every chunk and block at once.
void XmlPoolDestroy(XmlPool* pool);  // frees everything now
XML_ALWAYS_INLINE void XmlPoolRetain(XmlPool* pool) { ++pool->records; }
inline void XmlPoolRelease(XmlPool* pool) {  // frees everything at the last record
  if (--pool->records == 0) XmlPoolDestroy(pool);
}

constexpr int kXmlSmallClasses = 8;  // blocks of 16 bytes << class, up to 2 KiB; larger ones are system blocks
constexpr size_t kXmlSmallMax = size_t{16} << (kXmlSmallClasses - 1);
static_assert(sizeof(XmlPool::freeBlocks) / sizeof(void*) == kXmlSmallClasses);
constexpr uint8_t kXmlLargeBlock = 0xFF;  // a system block of its own

// Precedes every array block.
struct XmlArrayHeader {
  uint32_t bytes;     // size last asked for
  uint8_t sizeClass;  // small class, or kXmlLargeBlock
  uint8_t pad[3];
};
static_assert(sizeof(XmlArrayHeader) == 8);

inline XmlArrayHeader* XmlHeaderOf(void* array) { return static_cast<XmlArrayHeader*>(array) - 1; }

void* XmlPoolAllocSlow(XmlPool* pool, size_t bytes, size_t align);

XML_ALWAYS_INLINE void* XmlPoolAlloc(XmlPool* pool, size_t bytes, size_t align) {
  const uintptr_t at = (reinterpret_cast<uintptr_t>(pool->top) + (align - 1)) & ~(uintptr_t{align} - 1);
  if (at + bytes <= reinterpret_cast<uintptr_t>(pool->end)) {  // false while there is no chunk
    pool->top = reinterpret_cast<char*>(at + bytes);
    return reinterpret_cast<void*>(at);
  }
  return XmlPoolAllocSlow(pool, bytes, align);
}

// A zero-terminated copy.
inline char* XmlPoolCopyText(XmlPool* pool, const char* text, size_t length) {
  auto* copy = static_cast<char*>(XmlPoolAlloc(pool, length + 1, 1));
  if (!copy) return nullptr;
  for (size_t i = 0; i < length; ++i) copy[i] = text[i];  // short names and values
  copy[length] = '\0';
  return copy;
}

// Array storage: Resize to grow (contents kept; nullptr on failure, leaving
// the old storage as it was), Free to hand it back. The common cases are
// inline; the rest is in xmlPool.cpp.

// Size last asked for; 0 for none.
XML_ALWAYS_INLINE size_t XmlPoolArrayBytes(const void* array) {
  return array ? (static_cast<const XmlArrayHeader*>(array) - 1)->bytes : 0;
}

inline int XmlSizeClass(size_t bytes) { return bytes <= 16 ? 0 : static_cast<int>(std::bit_width(bytes - 1)) - 4; }

void* XmlPoolResizeArraySlow(XmlPool* pool, void* array, size_t bytes);
void* XmlPoolTrimLarge(XmlPool* pool, void* array, size_t bytes);  // to exactly `bytes`
void XmlPoolFreeArraySlow(XmlPool* pool, void* array);

XML_ALWAYS_INLINE void* XmlPoolResizeArray(XmlPool* pool, void* array, size_t bytes) {
  if (!array && bytes <= kXmlSmallMax) {
    const int sizeClass = XmlSizeClass(bytes);
    if (void* block = pool->freeBlocks[sizeClass]) {
      std::memcpy(&pool->freeBlocks[sizeClass], block, sizeof(void*));
      XmlHeaderOf(block)->bytes = static_cast<uint32_t>(bytes);
      return block;
    }
  }
  return XmlPoolResizeArraySlow(pool, array, bytes);
}

inline void XmlPoolFreeArray(XmlPool* pool, void* array) {
  if (!array) return;
  const uint8_t sizeClass = XmlHeaderOf(array)->sizeClass;
  if (sizeClass < kXmlSmallClasses) {
    std::memcpy(array, &pool->freeBlocks[sizeClass], sizeof(void*));
    pool->freeBlocks[sizeClass] = array;
  } else {
    XmlPoolFreeArraySlow(pool, array);
  }
}

struct XmlAttr {
  char* name;
  char* value;  // nullptr for an attribute written without "="
};

enum : uint8_t {
  XmlExactChildren = 1,
  XmlExactTexts = 2,
  XmlExactVerbatims = 4,
  XmlExactAttrs = 8,
  XmlExactOrder = 16,
};

// Texts and verbatim sections, which range files do not have, and the order
// list once it is written out live in a block of their own, made with the
// first of them; the record of a plain element stays small.
struct XmlRareItems {
  int32_t textCount;
  int32_t verbatimCount;
  char** texts;
  XmlVerbatim* verbatims;
  int32_t* order;  // index * 4 + XmlItemKind, one per item in the order added
};

struct XmlElementRecord {
  char* name;
  int32_t childCount;
  int32_t attrCount;
  bool decl;
  uint8_t exact;             // XmlExact bits: arrays trimmed to their counts, with no header
  int32_t refCount;          // kept here, where it packs with the flags
  XmlElementRecord* parent;  // not counted
  XmlElementRecord** children;
  XmlAttr* attrs;
  XmlRareItems* rare;  // nullptr until the element has one of them
  XmlPool* pool;
  int32_t line;  // where the start tag's "<" stands in the parsed text; 0 when built by hand
  int32_t column;
};

XML_ALWAYS_INLINE int XmlTextCount(const XmlElementRecord* r) { return r->rare ? r->rare->textCount : 0; }
XML_ALWAYS_INLINE int XmlVerbatimCount(const XmlElementRecord* r) { return r->rare ? r->rare->verbatimCount : 0; }
XML_ALWAYS_INLINE int32_t* XmlOrderOf(const XmlElementRecord* r) { return r->rare ? r->rare->order : nullptr; }

// The element's block for rare items, made when first needed; nullptr: no memory.
inline XmlRareItems* XmlRareOf(XmlElementRecord* r) {
  if (!r->rare) {
    r->rare = static_cast<XmlRareItems*>(XmlPoolAlloc(r->pool, sizeof(XmlRareItems), alignof(XmlRareItems)));
    if (r->rare) *r->rare = XmlRareItems{};
  }
  return r->rare;
}

void XmlRelease(XmlElementRecord* rec);     // one counted reference (a parent slot)
void ReleaseHandle(XmlElementRecord* rec);  // a handle's reference

// The builders on records, inline for the parser. Texts must already live in
// the record's pool. Each makes room, stores the item at index = count,
// appends its order entry, then raises the count; false: no memory.

// Makes room for item number n + 1 of an array of n items. Arrays grow by
// `step` items at a time: the storage is enlarged to n + 1 + step items when
// n + 1 reaches a multiple of the step. An array grown that way always holds
// step * (n / step + 1) items, so n + 1 is a multiple of the step exactly when
// it fills the storage; comparing with the stored size says the same without
// a division, and also covers an array made under another step.
// The arrays hold pointers to records, so sizeof(T) of a pointer is meant:
// NOLINTBEGIN(bugprone-sizeof-expression)
template <typename T>
#if defined(__GNUC__)
__attribute__((noinline))
#endif
bool XmlMakeRoomSlow(XmlElementRecord* r, T*& array, uint8_t exactBit, int n, int step) {
  size_t bytes;
  if (!array) {
    bytes = (step ? step : 1) * sizeof(T);
  } else {
    const size_t have = (r->exact & exactBit) ? static_cast<size_t>(n) * sizeof(T) : XmlPoolArrayBytes(array);
    if ((static_cast<size_t>(n) + 1) * sizeof(T) < have) return true;
    bytes = (static_cast<size_t>(n) + 1 + step) * sizeof(T);
  }
  if (r->exact & exactBit) {
    // A trimmed array has no header: move it to growable storage.
    void* grown = XmlPoolResizeArray(r->pool, nullptr, bytes);
    if (!grown) return false;
    std::memcpy(grown, array, static_cast<size_t>(n) * sizeof(T));
    array = static_cast<T*>(grown);
    r->exact &= static_cast<uint8_t>(~exactBit);
    return true;
  }
  void* grown = XmlPoolResizeArray(r->pool, array, bytes);
  if (!grown) return false;
  array = static_cast<T*>(grown);
  return true;
}

// The usual case inline (room left in a growable array), the rest a call.
template <typename T>
XML_ALWAYS_INLINE bool XmlMakeRoom(XmlElementRecord* r, T*& array, uint8_t exactBit, int n, int step) {
  if (array && !(r->exact & exactBit) && (static_cast<size_t>(n) + 1) * sizeof(T) < XmlPoolArrayBytes(array))
    return true;
  return XmlMakeRoomSlow(r, array, exactBit, n, step);
}

XML_ALWAYS_INLINE int XmlItemTotal(const XmlElementRecord* r) {
  return r->childCount + r->attrCount + (r->rare ? r->rare->textCount + r->rare->verbatimCount : 0);
}

// The order list stays implicit (no storage) while the items are some
// attributes followed by content items of one kind, as a start tag and then
// children are; it is written out the first time the items leave that shape.
XML_ALWAYS_INLINE XmlItemKind XmlImplicitContentKind(const XmlElementRecord* r) {
  return XmlTextCount(r) ? XmlItemText : XmlVerbatimCount(r) ? XmlItemVerbatim : XmlItemChild;
}

bool XmlWriteOutOrder(XmlElementRecord* r, int total);  // into r->rare, which must exist

// Makes room in the order list and appends the entry for a new item.
bool XmlAddOrderEntry(XmlElementRecord* r, int index, XmlItemKind kind);  // writes the list out if needed

XML_ALWAYS_INLINE bool XmlAddOrder(XmlElementRecord* r, int index, XmlItemKind kind) {
  if (!XmlOrderOf(r)) {
    const int content = XmlItemTotal(r) - r->attrCount;
    const bool keepsShape = kind == XmlItemAttr ? content == 0 : content == 0 || XmlImplicitContentKind(r) == kind;
    if (keepsShape) return true;
  }
  return XmlAddOrderEntry(r, index, kind);
}

XML_ALWAYS_INLINE XmlElementRecord* XmlNewRecord(XmlPool* pool, char* name, bool decl) {  // refCount 1
  auto* r = static_cast<XmlElementRecord*>(XmlPoolAlloc(pool, sizeof(XmlElementRecord), alignof(XmlElementRecord)));
  if (!r) return nullptr;
  // Field by field: the size-optimised build clears a whole record with
  // "rep stos", whose start-up costs more than the dozen stores.
  r->name = name;
  r->childCount = 0;
  r->attrCount = 0;
  r->decl = decl;
  r->exact = 0;
  r->refCount = 1;
  r->parent = nullptr;
  r->children = nullptr;
  r->attrs = nullptr;
  r->rare = nullptr;
  r->pool = pool;
  r->line = 0;
  r->column = 0;
  XmlPoolRetain(pool);
  return r;
}

// The new child is held by the parent's slot only.
XML_ALWAYS_INLINE XmlElementRecord* XmlAddChild(XmlElementRecord* parent, char* name, bool decl) {
  if (!name) return nullptr;
  if (!XmlMakeRoom(parent, parent->children, XmlExactChildren, parent->childCount, growStep)) return nullptr;
  XmlElementRecord* child = XmlNewRecord(parent->pool, name, decl);
  if (!child) return nullptr;
  if (!XmlAddOrder(parent, parent->childCount, XmlItemChild)) {
    XmlRelease(child);  // never stored: goes at once
    return nullptr;
  }
  child->parent = parent;
  parent->children[parent->childCount] = child;
  ++parent->childCount;
  return child;
}

inline bool XmlAddAttr(XmlElementRecord* r, char* name, char* value) {
  if (!XmlMakeRoom(r, r->attrs, XmlExactAttrs, r->attrCount, growStep) || !XmlAddOrder(r, r->attrCount, XmlItemAttr))
    return false;
  r->attrs[r->attrCount] = XmlAttr{name, value};
  ++r->attrCount;
  return true;
}

inline bool XmlAddText(XmlElementRecord* r, char* text) {  // no text: nothing to add
  if (!text) return true;
  XmlRareItems* rare = XmlRareOf(r);
  if (!rare || !XmlMakeRoom(r, rare->texts, XmlExactTexts, rare->textCount, growStep) ||
      !XmlAddOrder(r, rare->textCount, XmlItemText))
    return false;
  rare->texts[rare->textCount] = text;
  ++rare->textCount;
  return true;
}

inline bool XmlAddVerbatim(XmlElementRecord* r, char* content, const char* opener, const char* closer) {
  XmlRareItems* rare = XmlRareOf(r);
  if (!rare || !XmlMakeRoom(r, rare->verbatims, XmlExactVerbatims, rare->verbatimCount, growStep) ||
      !XmlAddOrder(r, rare->verbatimCount, XmlItemVerbatim))
    return false;
  rare->verbatims[rare->verbatimCount] = XmlVerbatim{opener, content, closer};
  ++rare->verbatimCount;
  return true;
}

// Copies an array that was just written item by item. Word-sized moves match
// those writes; wider vector loads would wait for the writes to retire.
template <typename Word>
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
inline void
XmlCopyWords(void* to, const void* from, size_t bytes) {
  auto* d = static_cast<Word*>(to);
  const auto* s = static_cast<const Word*>(from);
#if defined(__clang__)
#pragma clang loop vectorize(disable)
#endif
  for (size_t i = 0; i < bytes / sizeof(Word); ++i) d[i] = s[i];
}

// Trims one array to exactly `count` items. Small arrays move to an exact,
// headerless block (their size is then the count); large ones shrink in place.
// A failed trim keeps the larger storage, which is still correct.
template <typename T>
inline void XmlTrim(XmlElementRecord* r, T*& array, uint8_t exactBit, int count) {
  if (!array || (r->exact & exactBit)) return;
  XmlPool* pool = r->pool;
  const size_t bytes = static_cast<size_t>(count) * sizeof(T);
  if (XmlHeaderOf(array)->sizeClass >= kXmlSmallClasses) {
    if (void* trimmed = XmlPoolTrimLarge(pool, array, bytes)) array = static_cast<T*>(trimmed);
    return;
  }
  T* exact = nullptr;
  if (count > 0) {
    exact = static_cast<T*>(XmlPoolAlloc(pool, bytes, alignof(T)));
    if (!exact) return;
    using Word =
        std::conditional_t<sizeof(T) % sizeof(uint64_t) == 0 && alignof(T) >= alignof(uint64_t), uint64_t, uint32_t>;
    XmlCopyWords<Word>(exact, array, bytes);
    r->exact |= exactBit;
  }
  XmlPoolFreeArray(pool, array);
  array = exact;
}
// NOLINTEND(bugprone-sizeof-expression)

// Each array with storage to exactly its count.
void XmlTrimArrays(XmlElementRecord* r);

// Trims every array to its count when an element closes during a parse.
XML_ALWAYS_INLINE void ShrinkToFit(XmlElementRecord* r) {
  if (growStep <= 1) return;
  // An empty element, or one with only the attributes of its "/>" tag: nothing to trim.
  if (!r->rare && !r->children && (!r->attrs || (r->exact & XmlExactAttrs))) return;
  XmlTrimArrays(r);
}

// XmlElement::NewDocument with a pool sized for about `expectedBytes`.
XmlElement XmlNewDocument(size_t expectedBytes);

// Items the array of one kind has room for, per the growth rule (tests).
int XmlStorageItems(const XmlElement& element, XmlItemKind kind);
int XmlOrderStorageItems(const XmlElement& element);

// ASCII-only case folding, as every name comparison of the reader uses.
XML_ALWAYS_INLINE unsigned char XmlFoldAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}
bool XmlNamesEqual(const char* a, const char* b);
