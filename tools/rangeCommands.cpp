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
    if (e.mapped) ++mapped;
  }
  void RangeV6(const RangeEntryV6& e) override {
    std::string file = RangeFileName(e.file), length = std::to_string(e.prefixLength);
    if (e.free) lines += file + " free " + Ipv6Text(e.net) + " " + length + "\n";
    lines += file + " pass " + Ipv6Text(e.addr) + " " + length + "\n";
    ++v6Ranges;
    if (HoldsMappedBlock(e.addr, e.prefixLength)) ++holdingMapped;
  }
  std::string lines;
  int v6Ranges = 0;
  int mapped = 0;         // IPv4 entries written as ::ffff:a.b.c.d
  int holdingMapped = 0;  // IPv6 ranges that hold ::ffff:0:0/96
};

const char* Plural(int n, const char* one, const char* many) { return n == 1 ? one : many; }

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
        sink.v6Ranges, Plural(sink.v6Ranges, "", "s"));
  // Listed as IPv4 above, which a reader of the file would not expect.
  if (sink.mapped)
    std::printf(
        "note: %d IPv4-mapped entr%s (::ffff:a.b.c.d) listed as the IPv4 range%s named: only IPv4 "
        "packets carry these addresses\n",
        sink.mapped, Plural(sink.mapped, "y", "ies"), Plural(sink.mapped, "", "s"));
  if (sink.holdingMapped)
    std::printf(
        "note: %d IPv6 range%s shorter than /96 hold%s ::ffff:0:0/96: no IPv4 traffic matches %s; "
        "write the IPv4 range itself\n",
        sink.holdingMapped, Plural(sink.holdingMapped, "", "s"), Plural(sink.holdingMapped, "s", ""),
        Plural(sink.holdingMapped, "it", "them"));
  return 0;
}

struct Address {
  bool v6;
  std::uint32_t v4;
  Ipv6Address v6Address;
};

// ::ffff:a.b.c.d is a.b.c.d, as in the range files.
bool ParseAddress(const char* text, Address* a) {
  a->v6 = std::strchr(text, ':') != nullptr;
  if (!a->v6) return ParseDotted(text, &a->v4);
  if (!ParseIpv6(text, &a->v6Address)) return false;
  if (MappedIpv4(a->v6Address, &a->v4)) a->v6 = false;
  return true;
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

RegisterToolCommand g_rangesCommand{{"ranges", "[DIR]", Ranges}};
RegisterToolCommand g_classifyCommand{{"classify", "[DIR] ADDR...", Classify}};

}  // namespace
