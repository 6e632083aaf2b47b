// lumvex-tool ranges [DIR] and classify [DIR] ADDR...: the range files read
// exactly as the filter set-up reads them.
#include "toolCommand.h"

#include "filter/rangeFiles.h"
#include "traffic/freeRangeList.h"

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
// read leaves only the reader's report on standard output.
class PrintSink final : public RangeSink {
 public:
  void FileOpened(RangeFile) override {}
  void Range(const RangeEntry& e) override {
    std::string file = RangeFileName(e.file);
    if (e.free) lines += file + " free " + Dotted(e.net) + " " + Dotted(e.mask) + "\n";
    lines += file + " pass " + Dotted(e.addr) + " " + Dotted(e.mask) + "\n";
  }
  std::string lines;
};

int Ranges(int argc, char** argv) {
  if (argc > 2) return ToolUsage();
  PrintSink sink;
  if (!ReadRangeFiles(argc == 2 ? argv[1] : nullptr, sink)) return 255;
  std::fputs(sink.lines.c_str(), stdout);
  return 0;
}

int Classify(int argc, char** argv) {
  int first = 1;
  const char* dir = nullptr;
  std::uint32_t address;
  if (argc > 1 && !ParseDotted(argv[1], &address)) dir = argv[first++];
  if (first >= argc) return ToolUsage();
  for (int i = first; i < argc; ++i) {
    if (!ParseDotted(argv[i], &address)) {
      std::fprintf(stderr, "lumvex-tool classify: '%s' is not an IPv4 address\n", argv[i]);
      return 2;
    }
  }
  FreeRangeSink sink;
  if (!ReadRangeFiles(dir, sink)) return 255;
  for (int i = first; i < argc; ++i) {
    ParseDotted(argv[i], &address);
    std::printf("%s %s\n", argv[i], FreeRanges.IsFree(address) ? "free" : "paid");
  }
  return 0;
}

RegisterToolCommand rangesCommand{{"ranges", "[DIR]", Ranges}};
RegisterToolCommand classifyCommand{{"classify", "[DIR] ADDR...", Classify}};

}  // namespace
