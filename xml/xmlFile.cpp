// Entry points: text and file parsing, the root search, and the report that
// ends the process when a range file cannot be read.
#include <charconv>
#include <climits>
#ifdef _WIN32
#include "platform/win32.h"
#endif
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/textCodec.h"
#include "platform/uniqueHandle.h"
#include "xml/xmlFile.h"
#include "xml/xmlTokenizer.h"

namespace {

constexpr const char* kErrorTexts[] = {
    "No error",
    "Warning: Unmatched end tag",
    "Error: No XML data",
    "Error: First token not start tag",
    "Error: Missing start tag name",
    "Error: Missing end tag name",
    "Error: Unmatched quote",
    "Error: Unmatched end tag",
    "Error: Unexpected token found",
    "Error: Invalid tag found",
    "Error: No elements found",
    "Error: File not found",
    "Error: First Tag not found",
    "Error: Elements nested too deeply",
    "Error: File cannot be read",
    "Error: Out of memory",
    "Error: Unknown entity",
    "Error: File ends inside a tag",
    "Error: Not a regular file",
    "Error: Address is not valid",
    "Error: Mask is not valid",
};
static_assert(sizeof kErrorTexts / sizeof *kErrorTexts == XmlErrInvalidMask + 1);

// Ends at once: the caller runs inside a window procedure while other threads
// run. Static destructors (a joinable std::thread among them) would abort with
// another exit code, and under Wine ExitProcess tearing down a thread that has
// just started sometimes crashed the process; TerminateProcess stops every
// thread together and runs no DLL detach.
void DefaultExit(int exitCode) {
  std::fflush(stdout);
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
#endif
  std::_Exit(exitCode);
}

constexpr size_t kMaxFirstChunk = size_t{16} << 20;
#ifdef _WIN32
constexpr size_t kSizedPoolFrom = size_t{128} << 10;  // text bytes
#endif

// The report avoids printf: MinGW's own printf would add about 26 KB to the program.
std::string IntText(int value) {
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::string(digits, end);
}

void SetResult(XmlParseResult* result, int code, int line = 0, int column = 0) {
  if (result) *result = XmlParseResult{code, line, column};
}

// The document's first element named `rootName`, looking into declarations
// (an "<?xml ...?>" holds what follows it); the search never climbs back out.
XmlElement FindRoot(const XmlElement& document, const char* rootName) {
  XmlElement current = document;
  int i = 0;
  while (i < current.ChildCount()) {
    XmlElement child = current.ChildAt(i);
    if (child.Name() && XmlNamesEqual(child.Name(), rootName)) return child;
    if (child.IsDecl()) {
      current = child;
      i = 0;
    } else {
      ++i;
    }
  }
  return XmlElement();
}

}  // namespace

const char* XmlErrorText(int code) {
  if (code < 0 || code > XmlErrInvalidMask) return "Unknown";
  return kErrorTexts[code];
}

const XmlExitCalls& XmlExitCalls::System() {
  static const XmlExitCalls system{.exit = DefaultExit};
  return system;
}

void XmlExitProcess(int exitCode) { Seam<XmlExitCalls>::Current().exit(exitCode); }

XmlPosition ComputePosition(const char* text, int position) {
  XmlPosition p{1, 1};
  for (int i = 0; i < position && text[i] != '\0'; ++i) {
    if (text[i] == '\n') {
      ++p.line;
      p.column = 1;
    } else {
      ++p.column;
    }
  }
  return p;
}

namespace {

// What a tree takes: a range file's, its text included, about three and a
// half times the text, so the pool starts with one chunk of that size.
// Capped, so a large file's pool grows with need like any other: the same
// first chunk for every file above the cap, never one that fails alone.
// On Windows a small text's pool grows from small chunks like any other (0:
// unknown), its text a block of its own: the heap under Wine gives a block
// above about 100 KB fresh pages at each allocation, a page fault each, so
// every reread of a small file paid them, while small blocks reuse memory
// the heap already holds. glibc serves a freed large block again from its
// heap, and there the one chunk is faster.
size_t ExpectedTreeBytes(size_t length) {
#ifdef _WIN32
  if (length < kSizedPoolFrom) return 0;
#endif
  return length < kMaxFirstChunk / 4 ? length * 7 / 2 + 16384 : kMaxFirstChunk;
}

// Parses `text`, which lives in the document's pool and holds the tree's
// texts once the parse is over (it is terminated in place). `length`: the
// text's or its buffer's (see XmlMakeCursor), or -1 to measure it.
XmlElement ParseDocument(const XmlElement& document, char* text, int length, const char* rootName,
                         XmlParseResult* result) {
  XmlCursor cursor = XmlMakeCursor(text, text, length);
  growStep = 50;
  ParseContent(document.Record(), cursor);
  growStep = 0;
  if (cursor.heldAt >= 0) text[cursor.heldAt] = '\0';

  XmlElement found;
  if (cursor.code < XmlErrNoData) {
    if (rootName && *rootName) {
      found = FindRoot(document, rootName);
      if (found.IsNull()) {
        SetResult(result, XmlErrFirstTagNotFound);
        return XmlElement();
      }
    } else {
      found = document;
    }
    // An unmatched end tag is found inside the text too: say where.
    const XmlPosition at = cursor.code == XmlWarnUnmatchedEndTag ? cursor.warnAt : XmlPosition{0, 0};
    SetResult(result, cursor.code, at.line, at.column);
  } else {
    const XmlPosition at = XmlCursorPosition(cursor);
    SetResult(result, cursor.code, at.line, at.column);
  }
  return found;
}

// A document whose pool holds `bytes` for its text; null on failure (result set).
XmlElement NewDocumentWithText(size_t bytes, char** text, XmlParseResult* result) {
  XmlElement document = bytes <= INT_MAX ? XmlNewDocument(ExpectedTreeBytes(bytes)) : XmlElement();
  *text = document.IsNull() ? nullptr : static_cast<char*>(XmlPoolAlloc(document.Record()->pool, bytes, 1));
  if (!*text) {
    SetResult(result, XmlErrOutOfMemory);
    return XmlElement();
  }
  return document;
}

// UTF-16 text of `size` bytes, converted into a new document's pool and parsed there.
XmlElement ParseUnicode(const char* raw, long size, const char* rootName, XmlParseResult* result) {
  const int units = static_cast<int>(size / 2);
  // Ask for the size first: a multi-byte code page may need more than a byte per unit.
  const int needed = WideToAnsi(raw, units, nullptr, 0);
  if (needed <= 0) {
    SetResult(result, XmlErrFileRead);
    return XmlElement();
  }
  char* ansi;
  XmlElement document = NewDocumentWithText(static_cast<size_t>(needed) + 2, &ansi, result);
  if (document.IsNull()) return XmlElement();
  const int written = WideToAnsi(raw, units, ansi, needed + 2);
  if (written <= 0) {
    SetResult(result, XmlErrFileRead);
    return XmlElement();
  }
  ansi[written] = '\0';
  return ParseDocument(document, ansi, -1, rootName, result);
}

constexpr int kUnicodeProbe = 10000;  // bytes that decide whether a file is UTF-16

}  // namespace

XmlElement XmlParseText(const char* text, const char* rootName, XmlParseResult* result) {
  if (!text) {
    SetResult(result, XmlErrNoElements);
    return XmlElement();
  }
  // The tree's texts live in one copy of the text, terminated in place.
  const size_t length = std::strlen(text);
  char* copy;
  XmlElement document = NewDocumentWithText(length + 1, &copy, result);
  if (document.IsNull()) return XmlElement();
  std::memcpy(copy, text, length + 1);
  return ParseDocument(document, copy, static_cast<int>(length), rootName, result);
}

XmlElement XmlParseBuffer(char* buffer, long size, const char* rootName, XmlParseResult* result) {
  const int probe = size < kUnicodeProbe ? static_cast<int>(size) : kUnicodeProbe;
  if (!TextIsUnicode(buffer, probe)) return XmlParseText(buffer, rootName, result);
  return ParseUnicode(buffer, size, rootName, result);
}

XmlElement XmlParseFile(const char* path, const char* rootName, XmlParseResult* result) {
  int openCode = XmlOk;
  UniqueFile file = XmlOpenForReading(path, &openCode);
  if (!file) {
    SetResult(result, openCode);
    return XmlElement();
  }
  // Positions are 32-bit: a text must leave room for its terminator.
  long size = -1;
  if (std::fseek(file.Get(), 0, SEEK_END) == 0) size = std::ftell(file.Get());
  if (size < 0 || size > INT_MAX - 2 || std::fseek(file.Get(), 0, SEEK_SET) != 0) {
    SetResult(result, XmlErrFileRead);
    return XmlElement();
  }
  // The first bytes decide the form. ANSI text is read straight into the
  // tree's pool and parsed there, so the file is held once; UTF-16 goes
  // through a buffer of its own until it is converted.
  char head[kUnicodeProbe];
  const size_t headSize = size < kUnicodeProbe ? static_cast<size_t>(size) : kUnicodeProbe;
  if (std::fread(head, 1, headSize, file.Get()) != headSize) {
    SetResult(result, XmlErrFileRead);
    return XmlElement();
  }
  const bool unicode = TextIsUnicode(head, static_cast<int>(headSize));
  XmlElement document;
  XmlSysChars raw;
  char* buffer;
  if (unicode) {
    raw.Reset(static_cast<char*>(XmlSysAlloc(static_cast<size_t>(size) + 1)));
    buffer = raw.Get();
    if (!buffer) {
      SetResult(result, XmlErrOutOfMemory);
      return XmlElement();
    }
  } else {
    document = NewDocumentWithText(static_cast<size_t>(size) + 1, &buffer, result);
    if (document.IsNull()) return XmlElement();
  }
  const size_t rest = static_cast<size_t>(size) - headSize;
  std::memcpy(buffer, head, headSize);
  const bool whole = std::fread(buffer + headSize, 1, rest, file.Get()) == rest;
  file.Reset();
  buffer[size] = '\0';
  if (!unicode) {
    if (!whole) {
      SetResult(result, XmlErrFileRead);
      return XmlElement();
    }
    // A zero byte in the file ends the text early: the parse stops at it, and
    // the line feeds behind it are never counted.
    return ParseDocument(document, buffer, static_cast<int>(size), rootName, result);
  }
  if (whole) return ParseUnicode(buffer, size, rootName, result);
  SetResult(result, XmlErrFileRead);
  return XmlElement();
}

XmlElement XmlOpenFile(const char* path, const char* rootName) {
  XmlParseResult result{};
  XmlElement root = XmlParseFile(path, rootName, &result);
  if (result.code == XmlOk) return root;
  XmlReportAndExit(path, result, rootName);
  return XmlElement();
}

std::string XmlReportText(const char* path, const XmlParseResult& result, const char* rootName) {
  std::string text;
  // The entity's own message has no line feed: the report starts on a line of its own.
  if (result.code == XmlErrUnknownEntity) text += "\n";
  text += "XML Parsing error inside file '";
  text += path ? path : "";
  text += "'.\nError: ";
  text += XmlErrorText(result.code);
  text += "\nAt line ";
  text += IntText(result.line);
  text += ", column ";
  text += IntText(result.column);
  text += ".\n";
  if (result.code == XmlErrFirstTagNotFound) {
    text += "Tag is '";
    text += rootName ? rootName : "";
    text += "'.\n";
  }
  return text;
}

void XmlReportAndExit(const char* path, const XmlParseResult& result, const char* rootName) {
  const std::string text = XmlReportText(path, result, rootName);
  std::fwrite(text.data(), 1, text.size(), stdout);
  XmlExitProcess(255);
}
