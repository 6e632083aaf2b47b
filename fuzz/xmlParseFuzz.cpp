// Feeds arbitrary bytes to the XML reader, both as an ANSI text with the
// range files' root and as a file's bytes (UTF-16 detection and conversion),
// then walks the trees the way their users do. The reader's process exit is
// replaced by a hook that returns, so an unknown entity ends only the parse.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "xml/xmlFile.h"
#include "xml/xmlParser.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckResult(const XmlParseResult& r, const XmlElement& e) {
  Check(r.code >= XmlOk && r.code <= XmlErrUnknownEntity);
  if (r.code >= XmlErrNoData) Check(e.IsNull());
  if (r.code < XmlErrNoData) Check(r.line == 0 && r.column == 0 && !e.IsNull());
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  XmlSetExitHook([](int) {});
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

  XmlElement doc = XmlParseBuffer(text.data(), static_cast<long>(size), nullptr, &r);
  if (r.code != XmlErrFileRead) CheckResult(r, doc);
  Walk(doc);
  return 0;
}
