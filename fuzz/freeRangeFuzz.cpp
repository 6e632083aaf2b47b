// Drives a free-range list with appends, lookups and clears of both families
// read from the input, and checks every lookup against a linear scan over
// the entries as appended. Addresses are drawn from a few bytes so that
// ranges overlap, adjoin and nest; the lookups run both while the list fills
// (new entries scanned, folded in, settled) and after.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "traffic/freeRangeList.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
};

// An address of mostly ones or zeros, with a few bytes taken from the input.
std::uint32_t Address(Reader& in) {
  const std::uint8_t shape = in.Byte();
  std::uint32_t a = shape & 0x80 ? ~0u : 0u;
  a ^= static_cast<std::uint32_t>(in.Byte()) << ((shape & 3) * 8);
  if (shape & 0x40) a ^= static_cast<std::uint32_t>(in.Byte()) << (((shape >> 2) & 3) * 8);
  return a;
}

Ipv6Address AddressV6(Reader& in) {
  const std::uint8_t shape = in.Byte();
  Ipv6Address a;
  for (auto& b : a) b = shape & 0x80 ? 0xFF : 0;
  a[0] = 0x20;
  a[(shape & 0x0F)] ^= in.Byte();
  if (shape & 0x40) a[(in.Byte() & 0x0F)] ^= in.Byte();
  return a;
}

bool RefIsFree(const std::vector<FreeRange>& entries, std::uint32_t address) {
  for (const FreeRange& r : entries)
    if ((address & r.mask) == r.net) return true;
  return false;
}

bool RefIsFreeV6(const std::vector<FreeRangeV6>& entries, const Ipv6Address& address) {
  for (const FreeRangeV6& r : entries) {
    bool same = true;
    for (unsigned bit = 0; bit < r.prefixLength && bit < 128 && same; ++bit) {
      const unsigned m = 0x80u >> (bit % 8);
      same = (address[bit / 8] & m) == (r.net[bit / 8] & m);
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  FreeRangeList list;
  std::vector<FreeRange> entries;
  std::vector<FreeRangeV6> entriesV6;
  while (in.size > 0) {
    const std::uint8_t op = in.Byte();
    const int repeat = 1 + (op >> 4);  // long lists from short inputs
    switch (op & 7) {
      case 0:
      case 1: {  // IPv4 entry: mostly prefixes, sometimes any mask or stray bits
        const std::uint8_t kind = in.Byte();
        const std::uint32_t address = Address(in);
        for (int i = 0; i < repeat; ++i) {
          const unsigned length = (kind + i * 7) % 33;
          std::uint32_t mask = length == 0 ? 0 : ~0u << (32 - length);
          if (kind >= 0xF0) mask = Address(in);
          const std::uint32_t net = kind >= 0xE0 && kind < 0xF0 ? address : address & mask;
          const std::uint32_t shifted = net + (static_cast<std::uint32_t>(i) << (32 - (length ? length : 1)));
          auto swap = [](std::uint32_t v) { return __builtin_bswap32(v); };
          FreeRange r{swap(kind >= 0xE0 ? net : shifted & mask), swap(mask)};
          entries.push_back(r);
          list.Append(r);
        }
        break;
      }
      case 2:
      case 3: {  // IPv6 entry, host bits after the prefix left as written
        const std::uint8_t length = in.Byte();
        const Ipv6Address address = AddressV6(in);
        for (int i = 0; i < repeat; ++i) {
          Ipv6Address a = address;
          a[15 - (i % 16)] ^= static_cast<std::uint8_t>(i);
          FreeRangeV6 r{a, static_cast<unsigned>((length + i * 5) % 129)};
          entriesV6.push_back(r);
          list.AppendV6(r);
        }
        break;
      }
      case 4: {  // lookups, some of them at an entry's edges
        const std::uint32_t address = Address(in);
        for (int i = 0; i < repeat * 20; ++i) {
          std::uint32_t a = address + static_cast<std::uint32_t>(i);
          if (!entries.empty() && i % 2) {
            const FreeRange& r = entries[(address + static_cast<std::uint32_t>(i)) % entries.size()];
            a = i % 4 == 1 ? r.net | ~r.mask : r.net;
            a = __builtin_bswap32(__builtin_bswap32(a) + static_cast<std::uint32_t>(i % 3) - 1);
          }
          Check(list.IsFree(a) == RefIsFree(entries, a));
        }
        break;
      }
      case 5: {
        const Ipv6Address address = AddressV6(in);
        for (int i = 0; i < repeat * 20; ++i) {
          Ipv6Address a = address;
          if (!entriesV6.empty() && i % 2) a = entriesV6[static_cast<std::size_t>(i) % entriesV6.size()].net;
          a[15] = static_cast<std::uint8_t>(a[15] + i % 3 - 1);
          if (i % 5 == 0) a[(i / 5) % 16] ^= 0x80;
          Check(list.IsFreeV6(a) == RefIsFreeV6(entriesV6, a));
        }
        break;
      }
      case 6:
        if (op & 0x80) {
          list.Clear();
          entries.clear();
          entriesV6.clear();
        }
        break;
      default: {  // many lookups: the list settles
        for (int i = 0; i < 300; ++i) {
          const std::uint32_t a = entries.empty() ? static_cast<std::uint32_t>(i) : entries[i % entries.size()].net;
          Check(list.IsFree(a) == RefIsFree(entries, a));
          if (!entriesV6.empty()) {
            const Ipv6Address& b = entriesV6[i % entriesV6.size()].net;
            Check(list.IsFreeV6(b) == RefIsFreeV6(entriesV6, b));
          }
        }
        break;
      }
    }
  }
  Check(list.Records().size() == entries.size() && list.RecordsV6().size() == entriesV6.size());
  return 0;
}
