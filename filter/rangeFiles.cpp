#include "filter/rangeFiles.h"

#include "xml/xmlParser.h"

#include <string>

#ifdef _WIN32
#include "platform/win32.h"
#else
#include <arpa/inet.h>
#endif

const char* RangeFileName(RangeFile file) { return file == RangeFile::Peers ? "peers.xml" : "usr.xml"; }

std::uint32_t ConvertRangeAddress(const char* text) {
  if (!text) return 0;  // inet_addr must not see a null pointer
  return inet_addr(text);
}

namespace {

void ReadRangeFile(const char* dir, RangeFile file, RangeSink& sink) {
  std::string path = RangeFileName(file);
  if (dir) path = std::string(dir) + "/" + path;
  XmlElement root = XmlOpenFile(path.c_str(), "RANGES");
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
    bool free = file == RangeFile::Peers || net.HasAttr("free");
    sink.Range(RangeEntry{file, addr, mask, free, addr & mask});
  }
}

}  // namespace

void ReadRangeFiles(const char* dir, RangeSink& sink) {
  ReadRangeFile(dir, RangeFile::Peers, sink);
  ReadRangeFile(dir, RangeFile::Usr, sink);
}
