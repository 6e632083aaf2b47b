// Element records, their handles, the builders and the queries.
#include <cstring>

#include "xml/xmlRecord.h"

int growStep = 0;

namespace {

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


}  // namespace

bool XmlNamesEqual(const char* a, const char* b) {
  auto* x = reinterpret_cast<const unsigned char*>(a);
  auto* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    if (XmlFoldAscii(*x) != XmlFoldAscii(*y)) return false;
    if (*x == 0) return true;
  }
}






void XmlRelease(XmlElementRecord* r) {
  if (r && --r->refCount == 0) Destroy(r);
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

int XmlElement::ItemCount() const { return rec_ ? XmlItemTotal(rec_) : 0; }

XmlItemKind XmlElement::ItemKindAt(int i, int* index) const {
  int entry = (rec_ && i >= 0 && i < XmlItemTotal(rec_)) ? rec_->order[i] : -1;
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
