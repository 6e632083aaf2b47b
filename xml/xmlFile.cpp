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

XmlExitHook g_exitHook = DefaultExit;

constexpr size_t kMaxFirstChunk = size_t{16} << 20;

// The report avoids printf: MinGW's own printf would add about 26 KB to the program.
void PutInt(int value) {
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  std::fwrite(digits, 1, static_cast<size_t>(end - digits), stdout);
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

XmlExitHook XmlSetExitHook(XmlExitHook hook) {
  XmlExitHook previous = g_exitHook;
  g_exitHook = hook ? hook : DefaultExit;
  return previous;
}

void XmlExitProcess(int exitCode) { g_exitHook(exitCode); }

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

XmlElement XmlParseText(const char* text, const char* rootName, XmlParseResult* result) {
  if (!text) {
    SetResult(result, XmlErrNoElements);
    return XmlElement();
  }
  // The tree's texts live in one copy of the text, terminated in place; a
  // range file's tree, copy included, takes about three and a half times its
  // text, so the pool starts with one chunk of that size.
  const size_t length = std::strlen(text);
  // Capped, so a large file's pool grows with need like any other: the same
  // first chunk for every file above the cap, never one that fails alone.
  const size_t expected = length < kMaxFirstChunk / 4 ? length * 7 / 2 + 16384 : kMaxFirstChunk;
  XmlElement document = XmlNewDocument(expected);
  if (document.IsNull()) {
    SetResult(result, XmlErrOutOfMemory);
    return XmlElement();
  }
  char* copy = length < INT_MAX ? static_cast<char*>(XmlPoolAlloc(document.Record()->pool, length + 1, 1)) : nullptr;
  if (!copy) {
    SetResult(result, XmlErrOutOfMemory);
    return XmlElement();
  }
  std::memcpy(copy, text, length + 1);
  XmlCursor cursor = XmlMakeCursor(text, copy);
  growStep = 50;
  ParseContent(document.Record(), cursor);
  growStep = 0;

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
    const XmlPosition at = cursor.code == XmlWarnUnmatchedEndTag ? ComputePosition(text, cursor.warnPosition) : XmlPosition{0, 0};
    SetResult(result, cursor.code, at.line, at.column);
  } else {
    const XmlPosition at = ComputePosition(text, cursor.position);
    SetResult(result, cursor.code, at.line, at.column);
  }
  return found;
}

XmlElement XmlParseBuffer(char* buffer, long size, const char* rootName, XmlParseResult* result) {
  const int probe = size < 10000 ? static_cast<int>(size) : 10000;
  if (!TextIsUnicode(buffer, probe)) return XmlParseText(buffer, rootName, result);

  const int units = static_cast<int>(size / 2);
  // Ask for the size first: a multi-byte code page may need more than a byte per unit.
  const int needed = WideToAnsi(buffer, units, nullptr, 0);
  if (needed <= 0) {
    SetResult(result, XmlErrFileRead);
    return XmlElement();
  }
  XmlSysChars ansi(static_cast<char*>(XmlSysAlloc(static_cast<size_t>(needed) + 2)));
  if (!ansi) {
    SetResult(result, XmlErrOutOfMemory);
    return XmlElement();
  }
  const int written = WideToAnsi(buffer, units, ansi.Get(), needed + 2);
  if (written <= 0) {
    SetResult(result, XmlErrFileRead);
    return XmlElement();
  }
  ansi.Get()[written] = '\0';
  return XmlParseText(ansi.Get(), rootName, result);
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
  XmlSysChars buffer(static_cast<char*>(XmlSysAlloc(static_cast<size_t>(size) + 1)));
  if (!buffer) {
    SetResult(result, XmlErrOutOfMemory);
    return XmlElement();
  }
  const size_t got = std::fread(buffer.Get(), 1, static_cast<size_t>(size), file.Get());
  file.Reset();
  if (got != static_cast<size_t>(size)) {
    SetResult(result, XmlErrFileRead);
    return XmlElement();
  }
  buffer.Get()[size] = '\0';
  return XmlParseBuffer(buffer.Get(), size, rootName, result);
}

XmlElement XmlOpenFile(const char* path, const char* rootName) {
  XmlParseResult result{};
  XmlElement root = XmlParseFile(path, rootName, &result);
  if (result.code == XmlOk) return root;
  XmlReportAndExit(path, result, rootName);
  return XmlElement();
}

void XmlReportAndExit(const char* path, const XmlParseResult& result, const char* rootName) {
  // The entity's own message has no line feed: the report starts on a line of its own.
  if (result.code == XmlErrUnknownEntity) std::fputs("\n", stdout);
  std::fputs("XML Parsing error inside file '", stdout);
  std::fputs(path ? path : "", stdout);
  std::fputs("'.\nError: ", stdout);
  std::fputs(XmlErrorText(result.code), stdout);
  std::fputs("\nAt line ", stdout);
  PutInt(result.line);
  std::fputs(", column ", stdout);
  PutInt(result.column);
  std::fputs(".\n", stdout);
  if (result.code == XmlErrFirstTagNotFound) {
    std::fputs("Tag is '", stdout);
    std::fputs(rootName ? rootName : "", stdout);
    std::fputs("'.\n", stdout);
  }
  XmlExitProcess(255);
}
