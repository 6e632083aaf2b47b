// Feeds arbitrary bytes to the XML reader, both as an ANSI text with the
// range files' root and as a file's bytes (UTF-16 detection and conversion),
// then walks the trees the way their users do and compares the document with
// what a slow, literal second reader makes of the same text. The reader's
// process exit is replaced by a hook that returns, so an unknown entity ends
// only the parse.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/xmlReference.h"
#include "xml/xmlFile.h"
#include "xml/xmlRecord.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckResult(const XmlParseResult& r, const XmlElement& e) {
  Check(r.code >= XmlOk && r.code <= XmlErrUnexpectedEnd);
  if (r.code >= XmlErrNoData) Check(e.IsNull());
  if (r.code == XmlOk) Check(r.line == 0 && r.column == 0 && !e.IsNull());
  if (r.code == XmlWarnUnmatchedEndTag) Check(r.line > 0 && r.column > 0 && !e.IsNull());
}

size_t Walk(const XmlElement& e) {
  size_t bytes = 0;
  for (int i = 0; i < e.ItemCount(); ++i) {
    int index = -1;
    switch (e.ItemKindAt(i, &index)) {
      case XmlItemChild: {
        XmlElement child = e.ChildAt(index);
        Check(!child.IsNull() && child.Name() != nullptr);
        bytes += Walk(child);
        break;
      }
      case XmlItemAttr:
        Check(e.AttrNameAt(index) != nullptr);
        bytes += e.HasAttr(e.AttrNameAt(index));
        break;
      case XmlItemText: Check(e.TextAt(index) != nullptr); break;
      case XmlItemVerbatim: Check(e.VerbatimAt(index).content != nullptr); break;
    }
  }
  return bytes;
}

void WalkRanges(const XmlElement& root) {
  const int n = root.CountChildren("NET");
  int cursor = 0;
  for (int i = 0; i < n; ++i) {
    XmlElement net = root.FindChild("NET", &cursor);
    Check(!net.IsNull());
    (void)net.AttrValue("addr");
    (void)net.AttrValue("mask");
    (void)net.HasAttr("free");
  }
  Check(root.FindChild("NET", &cursor).IsNull());
}

// The document in xmlref::Dump's form.
std::string Dump(const XmlElement& e) {
  std::string out = e.Name() ? e.Name() : "#doc";
  if (e.IsDecl()) out += "?";
  if (e.Name()) out += "@" + std::to_string(e.SourcePosition().line) + ":" + std::to_string(e.SourcePosition().column);
  out += "[" + std::to_string(XmlStorageItems(e, XmlItemChild)) + "," +
         std::to_string(XmlStorageItems(e, XmlItemAttr)) + "," + std::to_string(XmlStorageItems(e, XmlItemText)) + "," +
         std::to_string(XmlStorageItems(e, XmlItemVerbatim)) + "]{";
  for (int i = 0; i < e.ItemCount(); ++i) {
    int index = -1;
    out += " ";
    switch (e.ItemKindAt(i, &index)) {
      case XmlItemChild: out += Dump(e.ChildAt(index)); break;
      case XmlItemAttr:
        out += "@" + xmlref::Quote(e.AttrNameAt(index));
        if (e.AttrValueAt(index)) out += "=" + xmlref::Quote(e.AttrValueAt(index));
        break;
      case XmlItemText: out += "T" + xmlref::Quote(e.TextAt(index)); break;
      case XmlItemVerbatim:
        out += std::string("V") + e.VerbatimAt(index).opener + xmlref::Quote(e.VerbatimAt(index).content);
        break;
    }
  }
  return out + "}";
}

void CompareWithReference(const char* text) {
  XmlParseResult r{};
  XmlElement doc = XmlParseText(text, nullptr, &r);
  xmlref::Node refDoc;
  xmlref::Cursor c;
  c.t = text;
  xmlref::ParseContent(refDoc, c);
  Check(r.code == c.code);
  if (c.code >= XmlErrNoData) {
    const XmlPosition at = ComputePosition(text, c.pos);
    Check(r.line == at.line && r.column == at.column);
  } else {
    Check(Dump(doc) == xmlref::Dump(refDoc));
    if (c.code == XmlWarnUnmatchedEndTag) {
      const XmlPosition at = ComputePosition(text, c.warnPos);
      Check(r.line == at.line && r.column == at.column);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Seam<XmlExitCalls>::Bind({.exit = [](int) {}});
  // The reader's messages would drown the fuzzer's own output.
  if (!std::getenv("FUZZ_SHOW_OUTPUT")) (void)std::freopen("/dev/null", "w", stdout);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back('\0');

  XmlParseResult r{};
  XmlElement root = XmlParseText(text.data(), "RANGES", &r);
  CheckResult(r, root);
  WalkRanges(root);
  CompareWithReference(text.data());

  XmlElement doc = XmlParseBuffer(text.data(), static_cast<long>(size), nullptr, &r);
  if (r.code != XmlErrFileRead) CheckResult(r, doc);
  Walk(doc);
  return 0;
}
