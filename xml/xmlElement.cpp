// Element records, their handles, the builders and the queries.
#include <cstring>

#include "xml/xmlRecord.h"

int growStep = 0;

namespace {

// Makes room for item number n + 1 of an array of n items. Arrays grow by
// `step` items at a time, enlarging when n + 1 reaches a multiple of the
// step; the size check also covers an array made under another step.
template <typename T>
bool MakeRoom(XmlPool* pool, T*& array, int n, int step) {
  size_t bytes;
  if (!array) {
    bytes = (step ? step : 1) * sizeof(T);
  } else if (step != 0 && (n + 1) % step != 0 && XmlPoolArrayBytes(array) >= (n + 1) * sizeof(T)) {
    return true;
  } else {
    bytes = (static_cast<size_t>(n) + 1 + step) * sizeof(T);
  }
  void* grown = XmlPoolResizeArray(pool, array, bytes);
  if (!grown) return false;
  array = static_cast<T*>(grown);
  return true;
}

int ItemTotal(const XmlElementRecord* r) { return r->childCount + r->textCount + r->verbatimCount + r->attrCount; }

bool MakeOrderRoom(XmlElementRecord* r) { return MakeRoom(r->pool, r->order, ItemTotal(r), 3 * growStep); }

void AppendOrder(XmlElementRecord* r, int index, XmlItemKind kind) { r->order[ItemTotal(r)] = index * 4 + kind; }

void Destroy(XmlElementRecord* r) {
  for (int i = 0; i < r->childCount; ++i) {
    r->children[i]->parent = nullptr;
    XmlRelease(r->children[i]);
  }
  // Texts and names stay carved in the pool; arrays go back to it.
  XmlPool* pool = r->pool;
  XmlPoolFreeArray(pool, r->children);
  XmlPoolFreeArray(pool, r->texts);
  XmlPoolFreeArray(pool, r->verbatims);
  XmlPoolFreeArray(pool, r->attrs);
  XmlPoolFreeArray(pool, r->order);
  XmlPoolRelease(pool);
}

template <typename T>
void Trim(XmlPool* pool, T*& array, int count) {
  if (!array) return;
  // A failed trim keeps the larger storage, which is still correct.
  if (void* trimmed = XmlPoolTrimArray(pool, array, count * sizeof(T))) array = static_cast<T*>(trimmed);
}

}  // namespace

bool XmlNamesEqual(const char* a, const char* b) {
  auto* x = reinterpret_cast<const unsigned char*>(a);
  auto* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    if (XmlFoldAscii(*x) != XmlFoldAscii(*y)) return false;
    if (*x == 0) return true;
  }
}

XmlElementRecord* XmlNewRecord(XmlPool* pool, char* name, bool decl) {
  auto* r = static_cast<XmlElementRecord*>(XmlPoolAlloc(pool, sizeof(XmlElementRecord), alignof(XmlElementRecord)));
  if (!r) return nullptr;
  std::memset(r, 0, sizeof *r);
  r->name = name;
  r->decl = decl;
  r->refCount = 1;
  r->pool = pool;
  XmlPoolRetain(pool);
  return r;
}

XmlElementRecord* XmlAddChild(XmlElementRecord* parent, char* name, bool decl) {
  if (!name) return nullptr;
  if (!MakeRoom(parent->pool, parent->children, parent->childCount, growStep) || !MakeOrderRoom(parent)) return nullptr;
  XmlElementRecord* child = XmlNewRecord(parent->pool, name, decl);
  if (!child) return nullptr;
  child->parent = parent;
  parent->children[parent->childCount] = child;
  AppendOrder(parent, parent->childCount, XmlItemChild);
  ++parent->childCount;
  return child;
}

bool XmlAddAttr(XmlElementRecord* r, char* name, char* value) {
  if (!MakeRoom(r->pool, r->attrs, r->attrCount, growStep) || !MakeOrderRoom(r)) return false;
  r->attrs[r->attrCount] = XmlAttr{name, value};
  AppendOrder(r, r->attrCount, XmlItemAttr);
  ++r->attrCount;
  return true;
}

bool XmlAddText(XmlElementRecord* r, char* text) {
  if (!text) return true;
  if (!MakeRoom(r->pool, r->texts, r->textCount, growStep) || !MakeOrderRoom(r)) return false;
  r->texts[r->textCount] = text;
  AppendOrder(r, r->textCount, XmlItemText);
  ++r->textCount;
  return true;
}

bool XmlAddVerbatim(XmlElementRecord* r, char* content, const char* opener, const char* closer) {
  if (!MakeRoom(r->pool, r->verbatims, r->verbatimCount, growStep) || !MakeOrderRoom(r)) return false;
  r->verbatims[r->verbatimCount] = XmlVerbatim{opener, content, closer};
  AppendOrder(r, r->verbatimCount, XmlItemVerbatim);
  ++r->verbatimCount;
  return true;
}

void XmlRelease(XmlElementRecord* r) {
  if (r && --r->refCount == 0) Destroy(r);
}

void ShrinkToFit(XmlElementRecord* r) {
  if (growStep <= 1) return;
  XmlPool* pool = r->pool;
  Trim(pool, r->order, ItemTotal(r));
  Trim(pool, r->children, r->childCount);
  Trim(pool, r->attrs, r->attrCount);
  Trim(pool, r->texts, r->textCount);
  Trim(pool, r->verbatims, r->verbatimCount);
}

int XmlStorageItems(const XmlElement& e, XmlItemKind kind) {
  const XmlElementRecord* r = e.Record();
  if (!r) return 0;
  switch (kind) {
    case XmlItemChild: return static_cast<int>(XmlPoolArrayBytes(r->children) / sizeof *r->children);
    case XmlItemAttr: return static_cast<int>(XmlPoolArrayBytes(r->attrs) / sizeof *r->attrs);
    case XmlItemText: return static_cast<int>(XmlPoolArrayBytes(r->texts) / sizeof *r->texts);
    case XmlItemVerbatim: return static_cast<int>(XmlPoolArrayBytes(r->verbatims) / sizeof *r->verbatims);
  }
  return 0;
}

int XmlOrderStorageItems(const XmlElement& e) {
  return e.Record() ? static_cast<int>(XmlPoolArrayBytes(e.Record()->order) / sizeof(int32_t)) : 0;
}

// Handles.

XmlElement::XmlElement(XmlElementRecord* rec, bool addRef) noexcept : rec_(rec) {
  if (rec_ && addRef) ++rec_->refCount;
}

XmlElement::XmlElement(const XmlElement& other) noexcept : rec_(other.rec_) {
  if (rec_) ++rec_->refCount;
}

XmlElement& XmlElement::operator=(const XmlElement& other) noexcept {
  if (other.rec_) ++other.rec_->refCount;  // first, so self-assignment is harmless
  XmlRelease(rec_);
  rec_ = other.rec_;
  return *this;
}

XmlElement& XmlElement::operator=(XmlElement&& other) noexcept {
  if (this != &other) {
    XmlRelease(rec_);
    rec_ = other.rec_;
    other.rec_ = nullptr;
  }
  return *this;
}

XmlElement::~XmlElement() { XmlRelease(rec_); }

XmlElement XmlElement::NewDocument() {
  XmlPool* pool = XmlPoolCreate();
  if (!pool) return XmlElement();
  XmlElementRecord* r = XmlNewRecord(pool, nullptr, false);
  if (!r) {
    XmlPoolRetain(pool);
    XmlPoolRelease(pool);
    return XmlElement();
  }
  return XmlElement(r, false);
}

// Queries.

const char* XmlElement::Name() const { return rec_ ? rec_->name : nullptr; }
int XmlElement::ChildCount() const { return rec_ ? rec_->childCount : 0; }
bool XmlElement::IsDecl() const { return rec_ && rec_->decl; }

XmlElement XmlElement::ChildAt(int i) const {
  if (!rec_ || i < 0 || i >= rec_->childCount) return XmlElement();
  return XmlElement(rec_->children[i], true);
}

XmlElement XmlElement::Parent() const { return rec_ ? XmlElement(rec_->parent, true) : XmlElement(); }

int XmlElement::CountChildren(const char* name) const {
  if (!rec_ || !name) return 0;
  int n = 0;
  for (int i = 0; i < rec_->childCount; ++i) {
    const char* childName = rec_->children[i]->name;
    if (childName && XmlNamesEqual(childName, name)) ++n;
  }
  return n;
}

XmlElement XmlElement::FindChild(const char* name, int* cursor) const {
  if (!rec_ || !name) return XmlElement();
  for (int i = cursor && *cursor > 0 ? *cursor : 0; i < rec_->childCount; ++i) {
    const char* childName = rec_->children[i]->name;
    if (childName && XmlNamesEqual(childName, name)) {
      if (cursor) *cursor = i + 1;
      return XmlElement(rec_->children[i], true);
    }
  }
  return XmlElement();
}

const char* XmlElement::AttrValue(const char* name, int* cursor) const {
  if (!rec_ || !name) return nullptr;
  for (int i = cursor && *cursor > 0 ? *cursor : 0; i < rec_->attrCount; ++i) {
    if (XmlNamesEqual(rec_->attrs[i].name, name)) {
      if (cursor) *cursor = i + 1;
      return rec_->attrs[i].value;
    }
  }
  return nullptr;
}

bool XmlElement::HasAttr(const char* name) const {
  if (!rec_ || !name) return false;
  for (int i = 0; i < rec_->attrCount; ++i)
    if (XmlNamesEqual(rec_->attrs[i].name, name)) return true;
  return false;
}

int XmlElement::ItemCount() const { return rec_ ? ItemTotal(rec_) : 0; }

XmlItemKind XmlElement::ItemKindAt(int i, int* index) const {
  int entry = (rec_ && i >= 0 && i < ItemTotal(rec_)) ? rec_->order[i] : -1;
  if (entry < 0) {
    if (index) *index = -1;
    return XmlItemChild;
  }
  if (index) *index = entry / 4;
  return static_cast<XmlItemKind>(entry % 4);
}

int XmlElement::AttrCount() const { return rec_ ? rec_->attrCount : 0; }
const char* XmlElement::AttrNameAt(int i) const {
  return rec_ && i >= 0 && i < rec_->attrCount ? rec_->attrs[i].name : nullptr;
}
const char* XmlElement::AttrValueAt(int i) const {
  return rec_ && i >= 0 && i < rec_->attrCount ? rec_->attrs[i].value : nullptr;
}
int XmlElement::TextCount() const { return rec_ ? rec_->textCount : 0; }
const char* XmlElement::TextAt(int i) const {
  return rec_ && i >= 0 && i < rec_->textCount ? rec_->texts[i] : nullptr;
}
int XmlElement::VerbatimCount() const { return rec_ ? rec_->verbatimCount : 0; }
XmlVerbatim XmlElement::VerbatimAt(int i) const {
  return rec_ && i >= 0 && i < rec_->verbatimCount ? rec_->verbatims[i] : XmlVerbatim{nullptr, nullptr, nullptr};
}

// Builders through handles copy their texts into the tree's pool.

XmlElement XmlElement::AddChild(const char* name, bool decl) {
  if (!rec_ || !name) return XmlElement();
  char* copy = XmlPoolCopyText(rec_->pool, name, std::strlen(name));
  XmlElementRecord* child = copy ? XmlAddChild(rec_, copy, decl) : nullptr;
  return XmlElement(child, true);
}

bool XmlElement::AddAttr(const char* name, const char* value) {
  if (!rec_ || !name) return false;
  char* n = XmlPoolCopyText(rec_->pool, name, std::strlen(name));
  char* v = value ? XmlPoolCopyText(rec_->pool, value, std::strlen(value)) : nullptr;
  return n && (v || !value) && XmlAddAttr(rec_, n, v);
}

bool XmlElement::AddText(const char* text) {
  if (!rec_ || !text) return false;
  char* t = XmlPoolCopyText(rec_->pool, text, std::strlen(text));
  return t && XmlAddText(rec_, t);
}

bool XmlElement::AddVerbatim(const char* content, const char* opener, const char* closer) {
  if (!rec_ || !content) return false;
  char* c = XmlPoolCopyText(rec_->pool, content, std::strlen(content));
  return c && XmlAddVerbatim(rec_, c, opener, closer);
}
