// Element records, their handles, the builders and the queries.
#include <cstring>

#include "xml/xmlRecord.h"

// NOLINTNEXTLINE(readability-identifier-naming): the design's name
int growStep = 0;

namespace {

// Runs once the record's reference count is zero. Each child loses the reference its parent held:
// one that no handle holds is destroyed in turn, so the recursion goes as deep as the tree, while
// one that is still held lives on as the top of its own subtree.
void Destroy(XmlElementRecord* r) {
  for (int i = 0; i < r->childCount; ++i) {
    // Cleared before the release, because a child that a handle keeps alive would otherwise lead
    // Parent() to a destroyed record.
    r->children[i]->parent = nullptr;
    XmlRelease(r->children[i]);
  }
  // Texts and names stay carved in the pool; arrays go back to it.
  XmlPool* pool = r->pool;
  // Only an array whose exact bit is clear is given back. An exact one holds just its counted
  // items, and its size is never asked of the pool either (see StorageItems).
  if (!(r->exact & XmlExactChildren)) XmlPoolFreeArray(pool, r->children);
  if (!(r->exact & XmlExactAttrs)) XmlPoolFreeArray(pool, r->attrs);
  if (XmlRareItems* rare = r->rare) {
    if (!(r->exact & XmlExactTexts)) XmlPoolFreeArray(pool, rare->texts);
    if (!(r->exact & XmlExactVerbatims)) XmlPoolFreeArray(pool, rare->verbatims);
    if (!(r->exact & XmlExactOrder)) XmlPoolFreeArray(pool, rare->order);
  }
  // Last, since the arrays above are still returned to this pool.
  XmlPoolRelease(pool);
}

// The name searches walk the children in order. A parsed list of many
// elements outgrows the caches, and each step waits on its record and then on
// its name; asking for those a few steps ahead keeps many misses in flight.
// (The name is returned so that the compiler keeps the requests.)
constexpr int kLookAhead = 16;
// At i = 20 this asks for record 52 and for the name of record 36, whose own record was asked for
// at i = 4. The bounds checks matter for more than speed: both requests read the children array,
// and the second also reads through the record.
XML_ALWAYS_INLINE const char* ChildName(const XmlElementRecord* r, int i) {
#if defined(__GNUC__)
  if (i + 2 * kLookAhead < r->childCount) __builtin_prefetch(r->children[i + 2 * kLookAhead]);
  if (i + kLookAhead < r->childCount) __builtin_prefetch(r->children[i + kLookAhead]->name);
#endif
  return r->children[i]->name;
}

// Neither name may be null. Case is ignored for ASCII letters only, so "Item" equals "ITEM";
// "Item" and "Items" part where the terminator meets the "s".
XML_ALWAYS_INLINE bool NamesEqual(const char* a, const char* b) {
  auto* x = reinterpret_cast<const unsigned char*>(a);
  auto* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    // Names are mostly written alike: fold only where the bytes differ.
    if (*x != *y && XmlFoldAscii(*x) != XmlFoldAscii(*y)) return false;
    if (*x == 0) return true;
  }
}

}  // namespace

bool XmlNamesEqual(const char* a, const char* b) { return NamesEqual(a, b); }

namespace {

// With its last handle gone no record of a pool can be reached: every live
// record hangs, through parent slots, from one that a handle holds. The pool
// then goes at once instead of record by record. Inline: a walk over the
// children makes and drops a handle at every step.
XML_ALWAYS_INLINE void DropHandle(XmlElementRecord* r) {
  if (!r) return;
  XmlPool* pool = r->pool;
  // The pool's count covers the handles to all its records, a record's count its handles and its
  // parent's reference. Say a root and its child have one handle each: dropping the root's leaves
  // the pool at 1 and destroys the root, the child goes from 2 to 1 and stays, and dropping the
  // child's handle then takes the whole pool.
  if (--pool->handles == 0) XmlPoolDestroy(pool);
  else if (--r->refCount == 0) Destroy(r);
}

XML_ALWAYS_INLINE void HoldHandle(XmlElementRecord* r) {
  ++r->refCount;
  ++r->pool->handles;
}

}  // namespace

void ReleaseHandle(XmlElementRecord* r) { DropHandle(r); }

// Spells out the order that ItemKindAt otherwise computes: the attributes first, then content of a
// single kind. An entry is index * 4 + kind, so the third child is 2 * 4 + XmlItemChild. The
// caller makes sure that r->rare exists; on failure the record is unchanged.
bool XmlWriteOutOrder(XmlElementRecord* r, int total) {
  // Storage as the growth rule would have left it after `total` additions.
  const int step = 3 * growStep;
  // With growStep 4 the step is 12: 5 items get room for 12, and 12 items get room for 24, so a
  // slot is always free for the next entry. Without a step the room is exactly the total.
  const int room = step ? step * (total / step + 1) : total;
  auto* order =
      static_cast<int32_t*>(XmlPoolResizeArray(r->pool, nullptr, static_cast<size_t>(room) * sizeof(int32_t)));
  if (!order) return false;
  for (int i = 0; i < r->attrCount; ++i) order[i] = i * 4 + XmlItemAttr;
  const XmlItemKind kind = XmlImplicitContentKind(r);
  for (int i = r->attrCount; i < total; ++i) order[i] = (i - r->attrCount) * 4 + kind;
  r->rare->order = order;
  return true;
}

// Adds the entry for a new item behind those already counted. The caller must raise the item's own
// count only afterwards, or the total would point one slot too far.
bool XmlAddOrderEntry(XmlElementRecord* r, int index, XmlItemKind kind) {
  const int total = XmlItemTotal(r);
  if (!XmlOrderOf(r) && (!XmlRareOf(r) || !XmlWriteOutOrder(r, total))) return false;
  if (!XmlMakeRoom(r, r->rare->order, XmlExactOrder, total, 3 * growStep)) return false;
  r->rare->order[total] = index * 4 + kind;
  return true;
}

void XmlTrimArrays(XmlElementRecord* r) {
  if (XmlRareItems* rare = r->rare) {
    // The order list has one entry for each item of whatever kind, hence the total and not a
    // single count.
    XmlTrim(r, rare->order, XmlExactOrder, XmlItemTotal(r));
    XmlTrim(r, rare->texts, XmlExactTexts, rare->textCount);
    XmlTrim(r, rare->verbatims, XmlExactVerbatims, rare->verbatimCount);
  }
  XmlTrim(r, r->children, XmlExactChildren, r->childCount);
  XmlTrim(r, r->attrs, XmlExactAttrs, r->attrCount);
}

// Drops a reference that is not a handle's, such as a parent's to its child; the pool's handle
// count is therefore left alone.
void XmlRelease(XmlElementRecord* r) {
  if (r && --r->refCount == 0) Destroy(r);
}

namespace {

// How many items the array has room for, used or not. A growable array of 64 bytes holds 16 order
// entries of 4 bytes, even when only 5 are in use.
template <typename T>
int StorageItems(const XmlElementRecord* r, const T* array, uint8_t exactBit, int count) {
  if (!array) return 0;
  if (r->exact & exactBit) return count;
  // NOLINTNEXTLINE(bugprone-sizeof-expression): an array of pointers to records
  return static_cast<int>(XmlPoolArrayBytes(array) / sizeof(T));
}

}  // namespace

int XmlStorageItems(const XmlElement& e, XmlItemKind kind) {
  const XmlElementRecord* r = e.Record();
  if (!r) return 0;
  switch (kind) {
    case XmlItemChild: return StorageItems(r, r->children, XmlExactChildren, r->childCount);
    case XmlItemAttr: return StorageItems(r, r->attrs, XmlExactAttrs, r->attrCount);
    case XmlItemText: return r->rare ? StorageItems(r, r->rare->texts, XmlExactTexts, r->rare->textCount) : 0;
    case XmlItemVerbatim:
      return r->rare ? StorageItems(r, r->rare->verbatims, XmlExactVerbatims, r->rare->verbatimCount) : 0;
  }
  return 0;
}

int XmlOrderStorageItems(const XmlElement& e) {
  const XmlElementRecord* r = e.Record();
  return r ? StorageItems(r, XmlOrderOf(r), XmlExactOrder, XmlItemTotal(r)) : 0;
}

// Handles.

XmlElement::XmlElement(XmlElementRecord* rec, bool addRef) noexcept : rec(rec) {
  if (!rec) return;
  // Without addRef the handle takes over a reference the record already has, as for a new
  // document. The pool counts handles, so its count rises either way.
  if (addRef) ++rec->refCount;
  ++rec->pool->handles;
}

XmlElement::XmlElement(const XmlElement& other) noexcept : rec(other.rec) {
  if (!rec) return;
  ++rec->refCount;
  ++rec->pool->handles;
}

// NOLINTNEXTLINE(bugprone-unhandled-self-assignment): taking the new reference first makes it safe
XmlElement& XmlElement::operator=(const XmlElement& other) noexcept {
  if (other.rec) {  // first, so self-assignment is harmless
    ++other.rec->refCount;
    ++other.rec->pool->handles;
  }
  ReleaseHandle(rec);
  rec = other.rec;
  return *this;
}

XmlElement& XmlElement::operator=(XmlElement&& other) noexcept {
  // The reference moves over with its handle, so no count changes for it. Without this check a
  // self-move would release the record and leave the handle empty.
  if (this != &other) {
    ReleaseHandle(rec);
    rec = other.rec;
    other.rec = nullptr;
  }
  return *this;
}

XmlElement::~XmlElement() { DropHandle(rec); }

XmlElement XmlElement::NewDocument() { return XmlNewDocument(0); }

XmlElement XmlNewDocument(size_t expectedBytes) {
  XmlPool* pool = XmlPoolCreate(expectedBytes);
  if (!pool) return XmlElement();
  XmlElementRecord* r = XmlNewRecord(pool, nullptr, false);
  if (!r) {
    // No handle exists yet whose drop would free the pool.
    XmlPoolDestroy(pool);
    return XmlElement();
  }
  return XmlElement(r, false);
}

// Queries.

const char* XmlElement::Name() const { return rec ? rec->name : nullptr; }
int XmlElement::ChildCount() const { return rec ? rec->childCount : 0; }
bool XmlElement::IsDecl() const { return rec && rec->decl; }

XmlElement XmlElement::ChildAt(int i) const {
  if (!rec || i < 0 || i >= rec->childCount) return XmlElement();
  return XmlElement(rec->children[i], true);
}

XmlElement XmlElement::Parent() const { return rec ? XmlElement(rec->parent, true) : XmlElement(); }

XmlPosition XmlElement::SourcePosition() const { return rec ? XmlPosition{rec->line, rec->column} : XmlPosition{0, 0}; }

int XmlElement::CountChildren(const char* name) const {
  if (!rec || !name) return 0;
  int n = 0;
  for (int i = 0; i < rec->childCount; ++i) {
    const char* childName = ChildName(rec, i);
    // A record can have no name, and NamesEqual would read through the null.
    if (childName && NamesEqual(childName, name)) ++n;
  }
  return n;
}

// The cursor is the index to start from, and a hit leaves it one past the child found. With
// children a, b, a, a search for "a" from 0 finds child 0 and leaves 1, then finds child 2 and
// leaves 3. A miss returns an empty handle and leaves the cursor as it was.
XmlElement XmlElement::FindChild(const char* name, int* cursor) const {
  if (!rec || !name) return XmlElement();
  for (int i = cursor && *cursor > 0 ? *cursor : 0; i < rec->childCount; ++i) {
    const char* childName = ChildName(rec, i);
    if (childName && NamesEqual(childName, name)) {
      if (cursor) *cursor = i + 1;
      XmlElement found;
      found.rec = rec->children[i];
      HoldHandle(found.rec);
      return found;
    }
  }
  return XmlElement();
}

// Null means either no such attribute or one without a value; HasAttr tells them apart. The cursor
// works as in FindChild.
const char* XmlElement::AttrValue(const char* name, int* cursor) const {
  if (!rec || !name) return nullptr;
  for (int i = cursor && *cursor > 0 ? *cursor : 0; i < rec->attrCount; ++i) {
    if (NamesEqual(rec->attrs[i].name, name)) {
      if (cursor) *cursor = i + 1;
      return rec->attrs[i].value;
    }
  }
  return nullptr;
}

bool XmlElement::HasAttr(const char* name) const {
  if (!rec || !name) return false;
  for (int i = 0; i < rec->attrCount; ++i)
    if (NamesEqual(rec->attrs[i].name, name)) return true;
  return false;
}

int XmlElement::ItemCount() const { return rec ? XmlItemTotal(rec) : 0; }

// Out of range it still returns XmlItemChild, so only an index of -1 shows that there is no item.
// With two attributes and no order list, item 4 is the content item with index 2.
XmlItemKind XmlElement::ItemKindAt(int i, int* index) const {
  int entry = -1;
  if (rec && i >= 0 && i < XmlItemTotal(rec)) {
    if (const int32_t* order = XmlOrderOf(rec)) entry = order[i];
    else if (i < rec->attrCount) entry = i * 4 + XmlItemAttr;
    else entry = (i - rec->attrCount) * 4 + XmlImplicitContentKind(rec);
  }
  if (entry < 0) {
    if (index) *index = -1;
    return XmlItemChild;
  }
  if (index) *index = entry / 4;
  return static_cast<XmlItemKind>(entry % 4);
}

int XmlElement::AttrCount() const { return rec ? rec->attrCount : 0; }
const char* XmlElement::AttrNameAt(int i) const {
  return rec && i >= 0 && i < rec->attrCount ? rec->attrs[i].name : nullptr;
}
const char* XmlElement::AttrValueAt(int i) const {
  return rec && i >= 0 && i < rec->attrCount ? rec->attrs[i].value : nullptr;
}
int XmlElement::TextCount() const { return rec ? XmlTextCount(rec) : 0; }
const char* XmlElement::TextAt(int i) const {
  // A text index within the count implies that r->rare exists, so it is read only after the range
  // check.
  return rec && i >= 0 && i < XmlTextCount(rec) ? rec->rare->texts[i] : nullptr;
}
int XmlElement::VerbatimCount() const { return rec ? XmlVerbatimCount(rec) : 0; }
XmlVerbatim XmlElement::VerbatimAt(int i) const {
  return rec && i >= 0 && i < XmlVerbatimCount(rec) ? rec->rare->verbatims[i] : XmlVerbatim{nullptr, nullptr, nullptr};
}

// Builders through handles copy their texts into the tree's pool.

XmlElement XmlElement::AddChild(const char* name, bool decl) {
  if (!rec || !name) return XmlElement();
  char* copy = XmlPoolCopyText(rec->pool, name, std::strlen(name));
  XmlElementRecord* child = copy ? XmlAddChild(rec, copy, decl) : nullptr;
  // The parent keeps its own reference to the child, so the handle adds another; after a failure
  // the handle is empty.
  return XmlElement(child, true);
}

bool XmlElement::AddAttr(const char* name, const char* value) {
  if (!rec || !name) return false;
  char* n = XmlPoolCopyText(rec->pool, name, std::strlen(name));
  char* v = value ? XmlPoolCopyText(rec->pool, value, std::strlen(value)) : nullptr;
  // A null value is allowed and stored as null, so a null copy counts as a failure only when a
  // value was given.
  return n && (v || !value) && XmlAddAttr(rec, n, v);
}

bool XmlElement::AddText(const char* text) {
  if (!rec || !text) return false;
  char* t = XmlPoolCopyText(rec->pool, text, std::strlen(text));
  return t && XmlAddText(rec, t);
}

bool XmlElement::AddVerbatim(const char* content, const char* opener, const char* closer) {
  if (!rec || !content) return false;
  char* c = XmlPoolCopyText(rec->pool, content, std::strlen(content));
  // Only the content is copied here; opener and closer are passed on as the caller's pointers.
  return c && XmlAddVerbatim(rec, c, opener, closer);
}
