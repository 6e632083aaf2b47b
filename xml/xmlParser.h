// The XML reader: a lenient parser for the range files, and the element tree
// it builds. Trees are read-only once parsed; handles are null-safe values.
#pragma once

#include <string>

#include "platform/seam.h"

#include <cstdint>

struct XmlElementRecord;

struct XmlPosition {
  int line;
  int column;
};

// Result codes; 0 and 1 are successes. Texts come from XmlErrorText.
enum XmlErrorCode : int {
  XmlOk = 0,
  XmlWarnUnmatchedEndTag = 1,
  XmlErrNoData = 2,
  XmlErrFirstNotStartTag = 3,
  XmlErrMissingStartName = 4,
  XmlErrMissingEndName = 5,
  XmlErrUnmatchedQuote = 6,
  XmlErrUnmatchedEndTag = 7,
  XmlErrUnexpectedToken = 8,
  XmlErrInvalidTag = 9,
  XmlErrNoElements = 10,
  XmlErrFileNotFound = 11,
  XmlErrFirstTagNotFound = 12,
  XmlErrTooDeep = 13,   // nesting beyond kXmlMaxDepth
  XmlErrFileRead = 14,  // size unknown, too large, or a short read
  XmlErrOutOfMemory = 15,
  XmlErrUnknownEntity = 16,   // after the entity's own message on standard output
  XmlErrUnexpectedEnd = 17,   // the text ends inside a tag (a cut-off file)
  XmlErrNotRegularFile = 18,  // a folder, a pipe or a device
  XmlErrInvalidAddress = 19,  // a range entry's addr: no IPv4 or IPv6 address (platform/addressText.h)
  XmlErrInvalidMask = 20,     // its mask: no contiguous IPv4 mask, no prefix length in range, or given twice
};

// Deepest element nesting the parser accepts; deeper input fails with
// XmlErrTooDeep instead of exhausting the stack.
constexpr int kXmlMaxDepth = 1000;

const char* XmlErrorText(int code);

enum XmlItemKind : int { XmlItemChild = 0, XmlItemAttr = 1, XmlItemText = 2, XmlItemVerbatim = 3 };

struct XmlVerbatim {
  const char* opener;  // from the fixed marker table
  const char* content;
  const char* closer;  // from the fixed marker table
};

class XmlElement {
 public:
  XmlElement() noexcept = default;  // the empty element
  XmlElement(const XmlElement& other) noexcept;
  XmlElement(XmlElement&& other) noexcept : rec(other.rec) { other.rec = nullptr; }
  XmlElement& operator=(const XmlElement& other) noexcept;
  XmlElement& operator=(XmlElement&& other) noexcept;
  ~XmlElement();

  // Queries; all accept the empty element. Names compare ignoring ASCII case only.
  const char* Name() const;  // nullptr for the empty and the document element
  int ChildCount() const;
  XmlElement ChildAt(int i) const;
  bool IsDecl() const;
  bool IsNull() const { return rec == nullptr; }
  int CountChildren(const char* name) const;
  XmlElement FindChild(const char* name, int* cursor = nullptr) const;
  const char* AttrValue(const char* name, int* cursor = nullptr) const;  // nullptr when absent or valueless
  bool HasAttr(const char* name) const;
  XmlElement Parent() const;  // empty for the document element and detached elements
  // Line and column of the element's "<" in the parsed text; {0, 0} for the
  // empty element and elements not made by a parse.
  XmlPosition SourcePosition() const;

  // Every item in the order it was added (tools print trees with these).
  int ItemCount() const;
  XmlItemKind ItemKindAt(int i, int* index) const;  // index within its own kind
  int AttrCount() const;
  const char* AttrNameAt(int i) const;
  const char* AttrValueAt(int i) const;
  int TextCount() const;
  const char* TextAt(int i) const;
  int VerbatimCount() const;
  XmlVerbatim VerbatimAt(int i) const;

  // Builders, for the parser and tests: each copies the texts it is given
  // into the tree. A false or empty result means memory ran out (or, for
  // AddChild and AddText, that no name or text was given).
  XmlElement AddChild(const char* name, bool decl);
  bool AddAttr(const char* name, const char* value);
  bool AddText(const char* text);
  bool AddVerbatim(const char* content, const char* opener, const char* closer);

  // A nameless element that owns a new tree (the parser's document element).
  static XmlElement NewDocument();

  // Adopts one reference to a record (internal).
  explicit XmlElement(XmlElementRecord* rec, bool addRef) noexcept;
  XmlElementRecord* Record() const { return rec; }

 private:
  XmlElementRecord* rec = nullptr;
};

struct XmlParseResult {
  int code;
  int line;  // 1-based position of a parse error; 0 otherwise
  int column;
};

// Parses a zero-terminated ANSI text. With a root name, returns the first
// top-level element of that name (searching into declarations), detached
// from the rest; without one, the document element. Empty on failure.
XmlElement XmlParseText(const char* text, const char* rootName, XmlParseResult* result);

// Reads a file (UTF-16 text is converted to the ANSI code page) and parses it.
XmlElement XmlParseFile(const char* path, const char* rootName, XmlParseResult* result);

// XmlParseFile for the range files: returns only on code 0, else prints the
// report on standard output and ends the process with exit code 255.
XmlElement XmlOpenFile(const char* path, const char* rootName);

// The report of XmlOpenFile for `path` ("Tag is" for code 12 names rootName),
// then the exit with code 255; for callers that find a fault in a tree that
// parsed (a range entry's address). Returns only when the exit hook does.
void XmlReportAndExit(const char* path, const XmlParseResult& result, const char* rootName);
// The report's text alone, for a caller that shows it and goes on.
std::string XmlReportText(const char* path, const XmlParseResult& result, const char* rootName);

XmlPosition ComputePosition(const char* text, int position);

// Every process exit of the reader goes through this table (the system's:
// flush standard output and exit). An exit that returns makes XmlOpenFile
// return the empty element instead; a test installs one with
// ScopedSeam<XmlExitCalls>.
struct XmlExitCalls {
  void (*exit)(int exitCode) = nullptr;

  static const XmlExitCalls& System();
};
