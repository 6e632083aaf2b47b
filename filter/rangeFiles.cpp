#include "filter/rangeFiles.h"

#include "traffic/freeRangeList.h"
#include "xml/xmlParser.h"

#include <cstring>
#include <string>

const char* RangeFileName(RangeFile file) { return file == RangeFile::kPeers ? "peers.xml" : "usr.xml"; }

bool ParseDotted(const char* text, std::uint32_t* address) {
  unsigned char bytes[4];
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    if (*p < '0' || *p > '9') return false;
    if (*p == '0' && p[1] >= '0' && p[1] <= '9') return false;  // "012": octal to some readers
    unsigned value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned>(*p++ - '0');
      ++digits;
    }
    if (value > 255 || digits > 3) return false;
    bytes[i] = static_cast<unsigned char>(value);
    if (i < 3 && *p++ != '.') return false;
  }
  if (*p) return false;
  std::memcpy(address, bytes, 4);
  return true;
}

std::optional<std::uint32_t> ConvertRangeAddress(const char* text) {
  if (!text || !*text) return 0u;
  std::uint32_t address;
  if (!ParseDotted(text, &address)) return std::nullopt;
  return address;
}

void FreeRangeSink::FileOpened(RangeFile file) {
  if (file == RangeFile::kPeers) FreeRanges.Clear();
}

void FreeRangeSink::Range(const RangeEntry& entry) {
  if (entry.free) FreeRanges.Append(FreeRange{entry.net, entry.mask});
}

namespace {

// A wrong address would leave a range closed and open a bogus one: the file
// is refused like a malformed one.
bool ReportEntry(const std::string& path, const XmlElement& net, int code) {
  const XmlPosition at = net.SourcePosition();
  XmlReportAndExit(path.c_str(), XmlParseResult{code, at.line, at.column}, "RANGES");
  return false;
}

bool ReadRangeFile(const char* dir, RangeFile file, RangeSink& sink) {
  std::string path = RangeFileName(file);
  if (dir) path = std::string(dir) + "/" + path;
  XmlElement root = XmlOpenFile(path.c_str(), "RANGES");
  if (root.IsNull()) return false;
  sink.FileOpened(file);
  int count = root.CountChildren("NET");
  int cursor = 0;
  for (int i = 0; i < count; ++i) {
    XmlElement net = root.FindChild("NET", &cursor);
    std::optional<std::uint32_t> addr = ConvertRangeAddress(net.AttrValue("addr"));
    if (!addr) return ReportEntry(path, net, XmlErrInvalidAddress);
    if (*addr == 0) continue;
    std::optional<std::uint32_t> mask = ConvertRangeAddress(net.AttrValue("mask"));
    if (!mask) return ReportEntry(path, net, XmlErrInvalidMask);
    if (*mask == 0) continue;
    // usr.xml nets are masked too, so an entry written with host bits still counts.
    bool free = file == RangeFile::kPeers || net.HasAttr("free");
    sink.Range(RangeEntry{file, *addr, *mask, free, *addr & *mask});
  }
  return true;
}

}  // namespace

bool ReadRangeFiles(const char* dir, RangeSink& sink) {
  return ReadRangeFile(dir, RangeFile::kPeers, sink) && ReadRangeFile(dir, RangeFile::kUsr, sink);
}
