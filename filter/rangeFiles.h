// The one reader of the range files "peers.xml" and "usr.xml", shared by the
// filter set-up and lumvex-tool.
#pragma once

#include "platform/addressText.h"
#include "platform/ipv6Address.h"

#include "xml/xmlParser.h"

#include <cstdint>
#include <optional>
#include <string>

enum class RangeFile { kPeers, kUsr };

const char* RangeFileName(RangeFile file);  // "peers.xml" or "usr.xml"

// One accepted NET entry, addresses in network byte order.
struct RangeEntry {
  RangeFile file;
  std::uint32_t addr;  // as written: the filter pair uses it unmasked
  std::uint32_t mask;
  bool free;          // every peers.xml entry; a usr.xml entry with `free`
  std::uint32_t net;  // addr AND mask: the free range's net
  bool mapped;        // written as an IPv4-mapped IPv6 prefix (::ffff:a.b.c.d)
};

// One accepted NET entry with an IPv6 address.
struct RangeEntryV6 {
  RangeFile file;
  Ipv6Address addr;       // as written
  unsigned prefixLength;  // 1 to 128
  bool free;
  Ipv6Address net;  // addr with the bits after the prefix cleared
};

class RangeSink {
 public:
  virtual void FileOpened(RangeFile file) = 0;  // the file parsed; its entries follow
  virtual void Range(const RangeEntry& entry) = 0;
  virtual void RangeV6(const RangeEntryV6& entry) = 0;

 protected:
  ~RangeSink() = default;
};

// Rebuilds FreeRanges as the filter set-up does: emptied once "peers.xml" has
// been parsed, then every free entry appended in reading order.
class FreeRangeSink : public RangeSink {
 public:
  void FileOpened(RangeFile file) override;
  void Range(const RangeEntry& entry) override;
  void RangeV6(const RangeEntryV6& entry) override;
};

// An IPv4 addr or mask value: absent or empty text converts to 0, so its
// entry is skipped; nothing for text that is not an address (inet_addr would
// read shorthand, octal and hexadecimal forms, and give all ones for the rest).
std::optional<std::uint32_t> ConvertRangeAddress(const char* text);

// What a NET entry's addr and mask (null: absent) say. An addr with a colon
// is IPv6, its mask a prefix length (none: one address); either family may
// write addr as ADDR/PREFIX when mask gives nothing. An entry with a zero
// address, mask or prefix is skipped, as a zero IPv4 address or mask always
// was; the mask is then not read. IPv4 masks are contiguous ones.
// An IPv4-mapped prefix, ::ffff:a.b.c.d with a length p of 96 or more, is
// the IPv4 entry a.b.c.d/(p-96) (mapped set): IPv4 traffic carries the
// address, no packet carries the mapped form. A shorter prefix that holds
// all of ::ffff:0:0/96 stays IPv6 (see HoldsMappedBlock).
enum class NetText { kEntry, kSkip, kBadAddress, kBadMask };
struct NetValue {
  bool v6;
  std::uint32_t addr, mask;  // IPv4, network byte order
  Ipv6Address addr6;
  unsigned prefixLength;  // IPv6
  bool mapped;            // an IPv4 entry written as ::ffff:a.b.c.d
};
NetText ParseNet(const char* addr, const char* mask, NetValue* net);

// Reads "peers.xml" and then "usr.xml", each in document order, and hands
// every accepted entry to the sink. dir null reads the current directory by
// the bare names. A file that cannot be read ends the process with exit code
// 255 after the reader's report on standard output; false only when the
// reader's exit hook returned instead (tests), and then nothing more is read.
bool ReadRangeFiles(const char* dir, RangeSink& sink);

// What made a range file unreadable: the reader's report of it is
// XmlReportText(path, result, "RANGES").
struct RangeFileFault {
  std::string path;
  XmlParseResult result{};
};
// As above, but a file that cannot be read ends nothing: false, with the
// fault, and nothing more is read (the sink may hold part of what was).
bool ReadRangeFiles(const char* dir, RangeSink& sink, RangeFileFault* fault);
