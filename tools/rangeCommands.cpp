// lumvex-tool ranges [DIR] and classify [DIR] ADDR...: the range files read
// exactly as the filter set-up reads them.
#include "toolCommand.h"

#include "filter/rangeFiles.h"
#include "traffic/freeRangeList.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string Dotted(std::uint32_t networkOrder) {
  const auto* b = reinterpret_cast<const unsigned char*>(&networkOrder);
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

// Lines are held until both files have been read: a file that cannot be
// read leaves only the reader's report on standard output. An IPv6 range's
// mask is its prefix length.
class PrintSink final : public RangeSink {
 public:
  void FileOpened(RangeFile) override {}
  void Range(const RangeEntry& e) override {
    std::string file = RangeFileName(e.file);
    if (e.free) lines += file + " free " + Dotted(e.net) + " " + Dotted(e.mask) + "\n";
    lines += file + " pass " + Dotted(e.addr) + " " + Dotted(e.mask) + "\n";
  }
  void RangeV6(const RangeEntryV6& e) override {
    std::string file = RangeFileName(e.file), length = std::to_string(e.prefixLength);
    if (e.free) lines += file + " free " + Ipv6Text(e.net) + " " + length + "\n";
    lines += file + " pass " + Ipv6Text(e.addr) + " " + length + "\n";
    ++v6Ranges;
  }
  std::string lines;
  int v6Ranges = 0;
};

int Ranges(int argc, char** argv) {
  if (argc > 2) return ToolUsage();
  PrintSink sink;
  if (!ReadRangeFiles(argc == 2 ? argv[1] : nullptr, sink)) return 255;
  std::fputs(sink.lines.c_str(), stdout);
  // Their free counting holds on every Windows; their filtering does not.
  if (sink.v6Ranges)
    std::printf(
        "note: %d IPv6 range%s: passed by the WFP form (Vista and later) only; the legacy form "
        "(Windows 2000, XP, Server 2003) filters IPv4 alone and skips them\n",
        sink.v6Ranges, sink.v6Ranges == 1 ? "" : "s");
  return 0;
}

struct Address {
  bool v6;
  std::uint32_t v4;
  Ipv6Address v6Address;
};

bool ParseAddress(const char* text, Address* a) {
  a->v6 = std::strchr(text, ':') != nullptr;
  return a->v6 ? ParseIpv6(text, &a->v6Address) : ParseDotted(text, &a->v4);
}

bool IsDirectory(const char* path) {
  struct stat s;
  return stat(path, &s) == 0 && S_ISDIR(s.st_mode);
}

int Classify(int argc, char** argv) {
  int first = 1;
  const char* dir = nullptr;
  Address address;
  // Only a folder that exists is DIR: any other word that is no address is
  // a mistyped address and gets that answer, not a file report about it.
  if (argc > 1 && !ParseAddress(argv[1], &address) && IsDirectory(argv[1])) dir = argv[first++];
  if (first >= argc) return ToolUsage();
  for (int i = first; i < argc; ++i) {
    if (!ParseAddress(argv[i], &address)) {
      std::fprintf(stderr, "lumvex-tool classify: '%s' is not an IPv4 or IPv6 address\n", argv[i]);
      return 2;
    }
  }
  FreeRangeSink sink;
  if (!ReadRangeFiles(dir, sink)) return 255;
  for (int i = first; i < argc; ++i) {
    ParseAddress(argv[i], &address);
    bool free = address.v6 ? FreeRanges.IsFreeV6(address.v6Address) : FreeRanges.IsFree(address.v4);
    std::printf("%s %s\n", argv[i], free ? "free" : "paid");
  }
  return 0;
}

RegisterToolCommand rangesCommand{{"ranges", "[DIR]", Ranges}};
RegisterToolCommand classifyCommand{{"classify", "[DIR] ADDR...", Classify}};

}  // namespace
