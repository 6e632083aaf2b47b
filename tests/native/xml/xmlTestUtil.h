// Helpers for the reader's tests: a one-line tree dump, temporary files, and
// an exit hook that records instead of ending the test program.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "xml/xmlParser.h"

// NAME{items} with items "@name=value", "@name", "'text'", "[opener|content]"
// and child elements; "?" marks a declaration, "#doc" the document element.
inline std::string Dump(const XmlElement& e) {
  if (e.IsNull()) return "(null)";
  std::string out = e.Name() ? e.Name() : "#doc";
  if (e.IsDecl()) out += "?";
  if (e.ItemCount() == 0) return out;
  out += "{";
  for (int i = 0; i < e.ItemCount(); ++i) {
    if (i) out += " ";
    int index = 0;
    switch (e.ItemKindAt(i, &index)) {
      case XmlItemChild: out += Dump(e.ChildAt(index)); break;
      case XmlItemAttr:
        out += "@";
        out += e.AttrNameAt(index);
        if (e.AttrValueAt(index)) out += std::string("=") + e.AttrValueAt(index);
        break;
      case XmlItemText: out += std::string("'") + e.TextAt(index) + "'"; break;
      case XmlItemVerbatim:
        out += std::string("[") + e.VerbatimAt(index).opener + "|" + e.VerbatimAt(index).content + "]";
        break;
    }
  }
  return out + "}";
}

// A file in the temporary folder, removed with the object.
class TempFile {
 public:
  TempFile(const std::string& name, const std::string& bytes) {
    const char* dir = std::getenv("TMPDIR");
#ifdef _WIN32
    if (!dir) dir = std::getenv("TEMP");
#endif
    fullPath = std::string(dir ? dir : "/tmp") + "/lumvex-xml-" + name;
    std::FILE* f = std::fopen(fullPath.c_str(), "wb");
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
  ~TempFile() { std::remove(fullPath.c_str()); }
  const char* Path() const { return fullPath.c_str(); }

 private:
  std::string fullPath;
};

// While alive, the reader's process exits are recorded and return.
class ExitRecorder {
 public:
  ExitRecorder() : recording({.exit = Record}) { LastCode() = -1; }
  static int& LastCode() {
    static int code = -1;
    return code;
  }

 private:
  static void Record(int code) { LastCode() = code; }
  ScopedSeam<XmlExitCalls> recording;
};
