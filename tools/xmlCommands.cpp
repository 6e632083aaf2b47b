// lumvex-tool xml and open: the XML reader from the command line.
#include <cstdio>
#include <cstring>

#include "toolCommand.h"
#include "xml/xmlParser.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// Output is compared byte for byte, so no newline translation.
void BinaryStdout() {
#ifdef _WIN32
  // Text still buffered must go out under the old mode before the switch.
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

void PutQuoted(const char* s) {
  std::putchar('"');
  // Null prints as "", like an empty string. The unsigned view keeps bytes from 0x80 up positive,
  // so 0xE9 passes the range test below and prints as \xe9 instead of a sign-extended \xffffffe9.
  for (auto* p = reinterpret_cast<const unsigned char*>(s ? s : ""); *p; ++p) {
    switch (*p) {
      case '\\': std::fputs("\\\\", stdout); break;
      case '"': std::fputs("\\\"", stdout); break;
      case '\n': std::fputs("\\n", stdout); break;
      case '\r': std::fputs("\\r", stdout); break;
      case '\t': std::fputs("\\t", stdout); break;
      default:
        if (*p < 0x20 || *p >= 0x7F) std::printf("\\x%02x", *p);
        else std::putchar(*p);
    }
  }
  std::putchar('"');
}

void Indent(int depth) {
  for (int i = 0; i < depth; ++i) std::fputs("  ", stdout);
}

// Prints the node's own line, then its items one level deeper, recursing for child elements, so
// the call depth follows the nesting of the document.
void PrintElement(const XmlElement& e, int depth) {
  Indent(depth);
  if (e.Name()) {
    std::fputs("element ", stdout);
    PutQuoted(e.Name());
    if (e.IsDecl()) std::fputs(" decl", stdout);
  } else {
    std::fputs("document", stdout);
  }
  std::putchar('\n');
  // Here i is the position among all items, while index is the position within the item's own
  // kind, which the typed accessors take.
  for (int i = 0; i < e.ItemCount(); ++i) {
    int index = 0;
    switch (e.ItemKindAt(i, &index)) {
      // The child's call has already ended its lines; continue skips the newline after the switch,
      // which would otherwise leave a blank line.
      case XmlItemChild: PrintElement(e.ChildAt(index), depth + 1); continue;
      case XmlItemAttr:
        Indent(depth + 1);
        std::fputs("attr ", stdout);
        PutQuoted(e.AttrNameAt(index));
        // An attribute with a null value prints its name alone, which keeps it distinct from an
        // empty value, printed as ="".
        if (const char* value = e.AttrValueAt(index)) {
          std::putchar('=');
          PutQuoted(value);
        }
        break;
      case XmlItemText:
        Indent(depth + 1);
        std::fputs("text ", stdout);
        PutQuoted(e.TextAt(index));
        break;
      case XmlItemVerbatim: {
        const XmlVerbatim v = e.VerbatimAt(index);
        Indent(depth + 1);
        std::fputs("verbatim ", stdout);
        PutQuoted(v.opener);
        std::putchar(' ');
        PutQuoted(v.content);
        std::putchar(' ');
        PutQuoted(v.closer);
        break;
      }
    }
    std::putchar('\n');
  }
}

int RunXml(int argc, char** argv) {
  bool summary = argc > 1 && std::strcmp(argv[1], "--summary") == 0;
  const int first = summary ? 2 : 1;
  // FILE and the optional ROOT: "xml --summary a.xml" has argc 3 and first 2, which leaves 1.
  const int left = argc - first;
  if (left < 1 || left > 2) return ToolUsage();
  BinaryStdout();
  XmlParseResult result{};
  XmlElement e = XmlParseFile(argv[first], left == 2 ? argv[first + 1] : nullptr, &result);
  // The parse outcome is told by this line; the exit status is 0 whatever the code.
  std::printf("code=%d line=%d column=%d\n", result.code, result.line, result.column);
  if (summary) std::printf("children=%d\n", e.ChildCount());
  else if (!e.IsNull()) PrintElement(e, 0);
  std::fflush(stdout);
  return 0;
}

int RunOpen(int argc, char** argv) {
  // ROOT is required here, unlike in xml.
  if (argc != 3) return ToolUsage();
  BinaryStdout();
  XmlElement root = XmlOpenFile(argv[1], argv[2]);
  std::puts("ok");
  std::fflush(stdout);
  return 0;
}

RegisterToolCommand g_xmlCommand{{"xml", "[--summary] FILE [ROOT]", RunXml}};
RegisterToolCommand g_openCommand{{"open", "FILE ROOT", RunOpen}};

}  // namespace
