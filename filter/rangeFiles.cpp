/*
 * Reads peers.xml and then usr.xml, turns their NET elements into IPv4 or IPv6 ranges and hands
 * each to a sink as soon as it is parsed. ParseNet sorts an element's text into an entry, one to
 * skip or an error, and ReadRangeFile stops at the first error. FreeRangeSink is the sink that
 * fills FreeRanges directly. IPv4 addresses and masks stay in network byte order throughout.
 */
#include "filter/rangeFiles.h"

#include "traffic/freeRangeList.h"
#include "xml/xmlParser.h"

#include <cstring>
#include <string>

const char* RangeFileName(RangeFile file) { return file == RangeFile::kPeers ? "peers.xml" : "usr.xml"; }

// Missing or empty text converts to 0 and is no error; nullopt is kept for text that does not
// parse.
std::optional<std::uint32_t> ConvertRangeAddress(const char* text) {
  if (!text || !*text) return 0u;
  std::uint32_t address;
  if (!ParseDotted(text, &address)) return std::nullopt;
  return address;
}

void FreeRangeSink::FileOpened(RangeFile file) {
  // Only the first file clears the list: clearing at usr.xml too would drop what peers.xml has
  // just added.
  if (file == RangeFile::kPeers) FreeRanges.Clear();
}

void FreeRangeSink::Range(const RangeEntry& entry) {
  if (entry.free) FreeRanges.Append(FreeRange{entry.net, entry.mask});
}

void FreeRangeSink::RangeV6(const RangeEntryV6& entry) {
  if (entry.free) FreeRanges.AppendV6(FreeRangeV6{entry.net, entry.prefixLength});
}

namespace {

bool Empty(const char* text) { return !text || !*text; }

// Ones, then zeros: a mask with a gap names no range a filter can carry the
// same in both forms.
bool Contiguous(std::uint32_t networkOrder) {
  const auto* b = reinterpret_cast<const unsigned char*>(&networkOrder);
  std::uint32_t m = std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
  return (~m & (~m + 1)) == 0;
}

std::uint32_t PrefixMask(unsigned length) {
  // Shifting 32 bits by 32 is undefined, so length 0 is handled apart. Length 20 gives 0xFFFFF000,
  // that is 255.255.240.0.
  std::uint32_t host = length == 0 ? 0 : ~std::uint32_t{0} << (32 - length);
  unsigned char b[4] = {static_cast<unsigned char>(host >> 24), static_cast<unsigned char>(host >> 16),
                        static_cast<unsigned char>(host >> 8), static_cast<unsigned char>(host)};
  std::uint32_t networkOrder;
  std::memcpy(&networkOrder, b, 4);
  return networkOrder;
}

Ipv6Address PrefixNet(Ipv6Address a, unsigned length) {
  // Bits count from the high end of each byte: length 20 clears the low four bits of byte 2 and
  // every byte after it.
  for (unsigned bit = length; bit < 128; ++bit) a[bit / 8] &= static_cast<std::uint8_t>(~(0x80u >> (bit % 8)));
  return a;
}

bool IsZero(const Ipv6Address& a) {
  for (std::uint8_t b : a)
    if (b) return false;
  return true;
}

// A mapped prefix becomes its IPv4 entry first, so that every reader (the
// free list, both forms' pass ranges, lumvex-tool) gets it as IPv4 and the
// IPv4 rules for zero addresses and masks hold for it.
NetText Checked(NetValue& net) {
  std::uint32_t v4;
  if (net.v6 && net.prefixLength >= 96 && MappedIpv4(net.addr6, &v4))
    net = NetValue{false, v4, PrefixMask(net.prefixLength - 96), {}, 0, true};
  if (net.v6) return IsZero(net.addr6) || net.prefixLength == 0 ? NetText::kSkip : NetText::kEntry;
  // A zero mask would match every address, so such an entry is passed over without an error.
  if (net.addr == 0 || net.mask == 0) return NetText::kSkip;
  return Contiguous(net.mask) ? NetText::kEntry : NetText::kBadMask;
}

// addr written as ADDR/PREFIX.
NetText ParseCidr(const char* addr, const char* slash, NetValue* net) {
  std::string address(addr, slash);
  net->v6 = address.find(':') != std::string::npos;
  if (net->v6 ? !ParseIpv6(address.c_str(), &net->addr6) : !ParseDotted(address.c_str(), &net->addr))
    return NetText::kBadAddress;
  unsigned length;
  if (!ParsePrefixLength(slash + 1, net->v6 ? 128 : 32, &length)) return NetText::kBadMask;
  if (net->v6) net->prefixLength = length;
  else net->mask = PrefixMask(length);
  return Checked(*net);
}

}  // namespace

NetText ParseNet(const char* addr, const char* mask, NetValue* net) {
  *net = NetValue{};
  if (Empty(addr)) return NetText::kSkip;
  if (const char* slash = std::strchr(addr, '/')) {
    // The prefix is given twice.
    if (!Empty(mask)) return NetText::kBadMask;
    return ParseCidr(addr, slash, net);
  }
  if (std::strchr(addr, ':')) {
    net->v6 = true;
    if (!ParseIpv6(addr, &net->addr6)) return NetText::kBadAddress;
    if (IsZero(net->addr6)) return NetText::kSkip;
    // Without a mask an IPv6 address stands for itself alone; a mask here is a prefix length.
    net->prefixLength = 128;
    if (!Empty(mask) && !ParsePrefixLength(mask, 128, &net->prefixLength)) return NetText::kBadMask;
    return Checked(*net);
  }
  std::optional<std::uint32_t> a = ConvertRangeAddress(addr);
  if (!a) return NetText::kBadAddress;
  net->addr = *a;
  // A zero address ends here, before its mask is read, so a bad mask beside it is not reported.
  if (net->addr == 0) return NetText::kSkip;
  // Unlike in IPv6, a missing mask does not mean a single address: it converts to 0 and Checked
  // skips the entry.
  std::optional<std::uint32_t> m = ConvertRangeAddress(mask);
  if (!m) return NetText::kBadMask;
  net->mask = *m;
  return Checked(*net);
}

namespace {

// A wrong address would leave a range closed and open a bogus one: the file
// is refused like a malformed one.
// Without `fault` the report ends the process.
bool Report(const std::string& path, const XmlParseResult& result, RangeFileFault* fault) {
  if (fault) *fault = RangeFileFault{path, result};
  else XmlReportAndExit(path.c_str(), result, "RANGES");
  return false;
}

// Gives a bad entry the form of a parse error, with the element's line and column, so both kinds
// reach the caller alike.
bool ReportEntry(const std::string& path, const XmlElement& net, int code, RangeFileFault* fault) {
  const XmlPosition at = net.SourcePosition();
  return Report(path, XmlParseResult{code, at.line, at.column}, fault);
}

bool ReadRangeFile(const char* dir, RangeFile file, RangeSink& sink, RangeFileFault* fault) {
  std::string path = RangeFileName(file);
  if (dir) path = std::string(dir) + "/" + path;
  XmlParseResult parsed{};
  XmlElement root = XmlParseFile(path.c_str(), "RANGES", &parsed);
  if (parsed.code != XmlOk) return Report(path, parsed, fault);
  if (root.IsNull()) return false;
  sink.FileOpened(file);
  int count = root.CountChildren("NET");
  int cursor = 0;
  for (int i = 0; i < count; ++i) {
    XmlElement element = root.FindChild("NET", &cursor);
    NetValue v;
    switch (ParseNet(element.AttrValue("addr"), element.AttrValue("mask"), &v)) {
      // This continues the for loop, while the break below leaves only the switch and goes on to
      // the sink.
      case NetText::kSkip: continue;
      case NetText::kBadAddress: return ReportEntry(path, element, XmlErrInvalidAddress, fault);
      case NetText::kBadMask: return ReportEntry(path, element, XmlErrInvalidMask, fault);
      case NetText::kEntry: break;
    }
    // usr.xml nets are masked too, so an entry written with host bits still counts.
    bool free = file == RangeFile::kPeers || element.HasAttr("free");
    if (v.v6) {
      sink.RangeV6(RangeEntryV6{file, v.addr6, v.prefixLength, free, PrefixNet(v.addr6, v.prefixLength)});
    } else {
      sink.Range(RangeEntry{file, v.addr, v.mask, free, v.addr & v.mask, v.mapped});
    }
  }
  return true;
}

}  // namespace

bool ReadRangeFiles(const char* dir, RangeSink& sink, RangeFileFault* fault) {
  // A fault in peers.xml keeps usr.xml from being opened. Entries before a fault have already
  // reached the sink, so false can leave it partly filled.
  return ReadRangeFile(dir, RangeFile::kPeers, sink, fault) && ReadRangeFile(dir, RangeFile::kUsr, sink, fault);
}

bool ReadRangeFiles(const char* dir, RangeSink& sink) { return ReadRangeFiles(dir, sink, nullptr); }
