#include "filter/rangeFiles.h"

#include "traffic/freeRangeList.h"
#include "xml/xmlParser.h"

#include <string>

#ifdef _WIN32
#include "platform/win32.h"
#else
#include <arpa/inet.h>
#endif

const char* RangeFileName(RangeFile file) { return file == RangeFile::kPeers ? "peers.xml" : "usr.xml"; }

std::uint32_t ConvertRangeAddress(const char* text) {
  // Absent or empty text is no address (inet_addr must not see a null
  // pointer, and some versions give all ones for empty text).
  if (!text || !*text) return 0;
  return inet_addr(text);
}

void FreeRangeSink::FileOpened(RangeFile file) {
  if (file == RangeFile::kPeers) FreeRanges.Clear();
}

void FreeRangeSink::Range(const RangeEntry& entry) {
  if (entry.free) FreeRanges.Append(FreeRange{entry.net, entry.mask});
}

namespace {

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
    std::uint32_t addr = ConvertRangeAddress(net.AttrValue("addr"));
    if (addr == 0) continue;
    std::uint32_t mask = ConvertRangeAddress(net.AttrValue("mask"));
    if (mask == 0) continue;
    // usr.xml nets are masked too, so an entry written with host bits still counts.
    bool free = file == RangeFile::kPeers || net.HasAttr("free");
    sink.Range(RangeEntry{file, addr, mask, free, addr & mask});
  }
  return true;
}

}  // namespace

bool ReadRangeFiles(const char* dir, RangeSink& sink) {
  return ReadRangeFile(dir, RangeFile::kPeers, sink) && ReadRangeFile(dir, RangeFile::kUsr, sink);
}
