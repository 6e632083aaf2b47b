// What the reader and its benchmark peer, pugixml, are measured on: generated
// range files, and each one's own loading path (file read, parse) followed by
// a walk of every NET entry's attributes, as the range-file reader walks them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <pugixml.hpp>
#include <string>

#include "xml/xmlParser.h"

// A usr.xml of `entries` NET entries, as lumvex-tool writes them.
inline std::string RangeText(int entries) {
  std::string text = "<?xml version=\"1.0\"?>\r\n<RANGES>\r\n";
  char line[128];
  for (int i = 0; i < entries; ++i) {
    std::snprintf(line, sizeof line, "  <NET addr=\"%d.%d.%d.0\" mask=\"255.255.%d.0\"%s/>\r\n", 10 + i % 200,
                  (i / 200) % 256, (i / 51200) % 256, i % 2 ? 255 : 254, i % 3 ? " free=\"1\"" : "");
    text += line;
  }
  text += "</RANGES>\r\n";
  return text;
}

inline void WriteWholeFile(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) std::abort();
}

// What a walk saw: entries, attributes, and a sum over the first byte of
// every name and value, so no side can skip reading them.
struct XmlWalk {
  int nets = 0;
  int attrs = 0;
  unsigned sum = 0;
  bool operator==(const XmlWalk& o) const { return nets == o.nets && attrs == o.attrs && sum == o.sum; }
};

inline XmlWalk WalkLumvexTree(const XmlElement& root) {
  XmlWalk w;
  const int count = root.CountChildren("NET");
  int cursor = 0;
  for (int i = 0; i < count; ++i) {
    const XmlElement net = root.FindChild("NET", &cursor);
    ++w.nets;
    for (int a = 0, n = net.AttrCount(); a < n; ++a) {
      const char* value = net.AttrValueAt(a);
      w.sum += static_cast<unsigned char>(net.AttrNameAt(a)[0]) + (value ? static_cast<unsigned char>(value[0]) : 0u);
      ++w.attrs;
    }
  }
  return w;
}

inline XmlWalk WalkPugixmlTree(const pugi::xml_document& doc) {
  XmlWalk w;
  for (pugi::xml_node net : doc.child("RANGES").children("NET")) {
    ++w.nets;
    for (pugi::xml_attribute a : net.attributes()) {
      w.sum += static_cast<unsigned char>(a.name()[0]) + static_cast<unsigned char>(a.value()[0]);
      ++w.attrs;
    }
  }
  return w;
}

// Each one's own file path: the file read, parsed and walked, then released.
inline XmlWalk LoadAndWalkLumvex(const char* path) {
  XmlParseResult r{};
  const XmlElement root = XmlParseFile(path, "RANGES", &r);
  return r.code == XmlOk ? WalkLumvexTree(root) : XmlWalk{-1, 0, 0};
}

inline XmlWalk LoadAndWalkPugixml(const char* path) {
  pugi::xml_document doc;
  if (!doc.load_file(path)) return XmlWalk{-1, 0, 0};
  return WalkPugixmlTree(doc);
}
