// Feeds arbitrary text to the range files' address reader: an entry's addr
// and, after the first line feed, its mask. The IPv6 reader must agree with
// the C library's inet_pton on every text (the program cannot use that on
// Windows XP, the fuzzer can), its canonical text must read back to the same
// address, and an accepted entry must be one the filter forms can carry.
#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filter/rangeFiles.h"
#include "platform/addressText.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckIpv6(const std::string& text) {
  Ipv6Address ours{};
  in6_addr theirs{};
  bool parsed = ParseIpv6(text.c_str(), &ours);
  Check(parsed == (inet_pton(AF_INET6, text.c_str(), &theirs) == 1));
  if (!parsed) return;
  Check(std::memcmp(ours.data(), &theirs, 16) == 0);
  Ipv6Address again{};
  std::string canonical = Ipv6Text(ours);
  Check(ParseIpv6(canonical.c_str(), &again) && again == ours);
  Check(canonical == Ipv6Text(again));
}

void CheckNet(const std::string& addr, const std::string* mask) {
  NetValue v;
  NetText outcome = ParseNet(addr.c_str(), mask ? mask->c_str() : nullptr, &v);
  if (outcome != NetText::kEntry) return;
  if (v.v6) {
    Check(v.prefixLength >= 1 && v.prefixLength <= 128);
    Check(v.addr6 != Ipv6Address{});
    std::uint32_t v4;
    Check(v.prefixLength < 96 || !MappedIpv4(v.addr6, &v4));  // a mapped prefix is an IPv4 entry
    return;
  }
  const auto* b = reinterpret_cast<const unsigned char*>(&v.mask);
  std::uint32_t m = std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
  Check(v.addr != 0 && m != 0 && (~m & (~m + 1)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  input = input.substr(0, input.find('\0'));
  std::size_t feed = input.find('\n');
  std::string addr = input.substr(0, feed);
  CheckIpv6(addr);
  if (feed == std::string::npos) {
    CheckNet(addr, nullptr);
  } else {
    std::string mask = input.substr(feed + 1);
    CheckNet(addr, &mask);
  }
  return 0;
}
