// The one reader of the range files "peers.xml" and "usr.xml", shared by the
// filter set-up and lumvex-tool.
#pragma once

#include <cstdint>
#include <optional>

enum class RangeFile { kPeers, kUsr };

const char* RangeFileName(RangeFile file);  // "peers.xml" or "usr.xml"

// One accepted NET entry, addresses in network byte order.
struct RangeEntry {
  RangeFile file;
  std::uint32_t addr;  // as written: the filter pair uses it unmasked
  std::uint32_t mask;
  bool free;           // every peers.xml entry; a usr.xml entry with `free`
  std::uint32_t net;   // addr AND mask: the free range's net
};

class RangeSink {
 public:
  virtual void FileOpened(RangeFile file) = 0;  // the file parsed; its entries follow
  virtual void Range(const RangeEntry& entry) = 0;

 protected:
  ~RangeSink() = default;
};

// Rebuilds FreeRanges as the filter set-up does: emptied once "peers.xml" has
// been parsed, then every free entry appended in reading order.
class FreeRangeSink : public RangeSink {
 public:
  void FileOpened(RangeFile file) override;
  void Range(const RangeEntry& entry) override;
};

// Strict a.b.c.d, four decimal numbers 0 to 255 (at most three digits, no
// leading zero, nothing before, between or after); the result in network
// byte order.
bool ParseDotted(const char* text, std::uint32_t* address);

// An addr or mask value: absent or empty text converts to 0, so its entry is
// skipped; nothing for text that is not an address (inet_addr would read
// shorthand, octal and hexadecimal forms, and give all ones for the rest).
std::optional<std::uint32_t> ConvertRangeAddress(const char* text);

// Reads "peers.xml" and then "usr.xml", each in document order, and hands
// every accepted entry to the sink. dir null reads the current directory by
// the bare names. A file that cannot be read ends the process with exit code
// 255 after the reader's report on standard output; false only when the
// reader's exit hook returned instead (tests), and then nothing more is read.
bool ReadRangeFiles(const char* dir, RangeSink& sink);
