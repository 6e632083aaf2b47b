// Reader internals shared by the tree, the parser and the tests: the element
// record, its per-parse memory pool and the array growth rule.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xml/xmlParser.h"

// Step by which record arrays grow: 50 while a parse runs, 0 otherwise.
extern int growStep;

// Every system allocation of the reader goes through these, so tests can make
// the n-th one fail. A negative budget (the default) never fails.
void* XmlSysAlloc(size_t bytes);
void* XmlSysRealloc(void* block, size_t bytes);
void XmlSysFree(void* block);
void XmlSetAllocBudget(long allocations);

// One pool per parsed document: records, texts and arrays of a tree live in
// it, and it goes when its last record is destroyed. Growing arrays come from
// size classes with free lists so the trim at each end tag is cheap.
struct XmlPool;
XmlPool* XmlPoolCreate();  // with no records; the first XmlNewRecord retains it
void XmlPoolRetain(XmlPool* pool);
void XmlPoolRelease(XmlPool* pool);  // frees everything at the last record
void* XmlPoolAlloc(XmlPool* pool, size_t bytes, size_t align);
char* XmlPoolCopyText(XmlPool* pool, const char* text, size_t length);  // zero-terminated copy
// Array storage: Resize to grow (contents kept), Trim to an exact size.
// Both return nullptr on failure, leaving the old storage as it was.
void* XmlPoolResizeArray(XmlPool* pool, void* array, size_t bytes);
void* XmlPoolTrimArray(XmlPool* pool, void* array, size_t bytes);
void XmlPoolFreeArray(XmlPool* pool, void* array);
size_t XmlPoolArrayBytes(const void* array);  // size last asked for; 0 for none

struct XmlAttr {
  char* name;
  char* value;  // nullptr for an attribute written without "="
};

struct XmlElementRecord {
  char* name;
  int32_t childCount;
  int32_t textCount;
  int32_t verbatimCount;
  int32_t attrCount;
  bool decl;
  XmlElementRecord* parent;  // not counted
  XmlElementRecord** children;
  char** texts;
  XmlVerbatim* verbatims;
  XmlAttr* attrs;
  int32_t* order;  // index * 4 + XmlItemKind, one per item in the order added
  int32_t refCount;
  XmlPool* pool;
};

// The builders on records; texts must already live in the record's pool.
XmlElementRecord* XmlNewRecord(XmlPool* pool, char* name, bool decl);  // refCount 1
XmlElementRecord* XmlAddChild(XmlElementRecord* parent, char* name, bool decl);  // held by the parent only
bool XmlAddAttr(XmlElementRecord* rec, char* name, char* value);
bool XmlAddText(XmlElementRecord* rec, char* text);
bool XmlAddVerbatim(XmlElementRecord* rec, char* content, const char* opener, const char* closer);
void XmlRelease(XmlElementRecord* rec);
void ShrinkToFit(XmlElementRecord* rec);

// Items the array of one kind has room for, per the growth rule (tests).
int XmlStorageItems(const XmlElement& element, XmlItemKind kind);
int XmlOrderStorageItems(const XmlElement& element);

// ASCII-only case folding, as every name comparison of the reader uses.
inline unsigned char XmlFoldAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}
bool XmlNamesEqual(const char* a, const char* b);
