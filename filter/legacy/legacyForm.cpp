#include "filter/legacy/legacyForm.h"

#include "filter/filterPlatform.h"
#include "filter/legacy/ipHelperApi.h"

#include <algorithm>
#include <vector>

namespace {

IpHelperTable IpHelperApi{};
LoadedLibrary g_library;

// The legacy service took 200,000 pairs in well under a second given this many
// at a time, and minutes given one at a time.
constexpr std::size_t kPairsPerCall = 1000;

// The platform reads the four bytes the descriptor's pointers name; it never
// writes them.
PBYTE Bytes(const std::uint32_t& value) { return reinterpret_cast<PBYTE>(const_cast<std::uint32_t*>(&value)); }

constexpr DWORD kProtocolIgmp = 2;  // no FILTER_PROTO_ name of its own

// A side that matches any address: address 0 and mask 0.
PBYTE AnyAddress() {
  static const std::uint32_t zero = 0;
  return Bytes(zero);
}

// Inbound from the range, outbound toward it; the other side matches anything.
void DescribeRange(const PassRangeV4& range, PF_FILTER_DESCRIPTOR& in, PF_FILTER_DESCRIPTOR& out) {
  in.SrcAddr = Bytes(range.addr);
  in.SrcMask = Bytes(range.mask);
  in.DstAddr = in.DstMask = AnyAddress();
  out.SrcAddr = out.SrcMask = AnyAddress();
  out.DstAddr = Bytes(range.addr);
  out.DstMask = Bytes(range.mask);
}

// The link's own traffic, so that it keeps working while closed (README,
// "Closed"), any address on either side: the DHCP client's UDP (from the
// server's port 67 to the client's 68 inbound, the reverse outbound;
// discoveries and rebinding go to broadcast), IGMP (it never leaves the
// link), and ICMP "fragmentation needed" (type 3 code 4), without which
// path-MTU discovery goes dark. The descriptors go in pairs, so the last
// passes outbound too. A port range of one port, whichever way the service
// reads the high end; for ICMP the source port is the type, the destination
// port the code.
constexpr std::size_t kLinkPairs = 3;
// `in` and `out` hold kLinkPairs zeroed descriptors each.
void DescribeLink(PF_FILTER_DESCRIPTOR* in, PF_FILTER_DESCRIPTOR* out) {
  for (std::size_t i = 0; i < kLinkPairs; ++i)
    for (PF_FILTER_DESCRIPTOR* d : {&in[i], &out[i]}) d->SrcAddr = d->SrcMask = d->DstAddr = d->DstMask = AnyAddress();
  PF_FILTER_DESCRIPTOR &dhcpIn = in[0], &dhcpOut = out[0];
  dhcpIn.dwProtocol = dhcpOut.dwProtocol = FILTER_PROTO_UDP;
  dhcpIn.wSrcPort = dhcpIn.wSrcPortHighRange = dhcpOut.wDstPort = dhcpOut.wDstPortHighRange = 67;
  dhcpIn.wDstPort = dhcpIn.wDstPortHighRange = dhcpOut.wSrcPort = dhcpOut.wSrcPortHighRange = 68;
  in[1].dwProtocol = out[1].dwProtocol = kProtocolIgmp;
  for (PF_FILTER_DESCRIPTOR* d : {&in[2], &out[2]}) {
    d->dwProtocol = FILTER_PROTO_ICMP;
    d->wSrcPort = d->wSrcPortHighRange = 3;  // destination unreachable
    d->wDstPort = d->wDstPortHighRange = 4;  // fragmentation needed
  }
}

void Release() {
  IpHelperApi = IpHelperTable{};
  g_library.Reset();
}

bool Load() {
  g_library.Reset(CurrentFilterPlatform.libraries.load("iphlpapi.dll"));
  HMODULE m = g_library.Get();
  const char* const* name = kIpHelperExportNames;
  IpHelperTable& t = IpHelperApi;
  bool bound =
      m && FindFunction(m, name[0], t.PfCreateInterface) && FindFunction(m, name[1], t.PfBindInterfaceToIndex) &&
      FindFunction(m, name[2], t.PfBindInterfaceToIPAddress) && FindFunction(m, name[3], t.PfUnBindInterface) &&
      FindFunction(m, name[4], t.PfAddFiltersToInterface) && FindFunction(m, name[5], t.PfRemoveFiltersFromInterface) &&
      FindFunction(m, name[6], t.PfDeleteInterface);
  if (!bound) Release();
  return bound;
}

DWORD Create(FilterHandle* made) {
  INTERFACE_HANDLE created = nullptr;
  DWORD r = IpHelperApi.PfCreateInterface(0, PF_ACTION_DROP, PF_ACTION_DROP, FALSE, TRUE, &created);
  if (r == NO_ERROR) *made = created;
  return r;
}

// The service filters IPv4 alone (filtersV6 is false: never asked for IPv6).
DWORD Bind(FilterHandle filter, IpFamily family, DWORD interfaceIndex) {
  if (family != IpFamily::kV4) return ERROR_NOT_SUPPORTED;
  BYTE zeroLinkAddress[4] = {};
  return IpHelperApi.PfBindInterfaceToIndex(filter, interfaceIndex, PF_IPV4, zeroLinkAddress);
}

DWORD Unbind(FilterHandle filter, IpFamily family) {
  return family == IpFamily::kV4 ? IpHelperApi.PfUnBindInterface(filter) : NO_ERROR;
}

// The link's pairs, then the ranges' in reading order, in batches. The
// service filters IPv4 alone: the IPv6 ranges are left out.
DWORD SetPassRanges(FilterHandle filter, const PassRanges& ranges) {
  std::size_t count = ranges.v4.size() + kLinkPairs;
  std::vector<PF_FILTER_DESCRIPTOR> in(count), out(count);
  DescribeLink(in.data(), out.data());
  for (std::size_t i = kLinkPairs; i < count; ++i) DescribeRange(ranges.v4[i - kLinkPairs], in[i], out[i]);
  for (std::size_t done = 0; done < count; done += kPairsPerCall) {
    auto n = static_cast<DWORD>(std::min(kPairsPerCall, count - done));
    if (DWORD r = IpHelperApi.PfAddFiltersToInterface(filter, n, &in[done], n, &out[done], nullptr); r != NO_ERROR)
      return r;
  }
  return NO_ERROR;
}

// One descriptor serves both directions: any source, any destination. A
// removal names filters by their content, so it removes the pair added.
DWORD SetPassAll(FilterHandle filter, bool on) {
  PF_FILTER_DESCRIPTOR all{};
  all.SrcAddr = all.SrcMask = all.DstAddr = all.DstMask = AnyAddress();
  return on ? IpHelperApi.PfAddFiltersToInterface(filter, 1, &all, 1, &all, nullptr)
            : IpHelperApi.PfRemoveFiltersFromInterface(filter, 1, &all, 1, &all);
}

void Destroy(FilterHandle filter) { IpHelperApi.PfDeleteInterface(filter); }

}  // namespace

const FilterForm kLegacyForm = {
    .load = Load,
    .release = Release,
    .create = Create,
    .bind = Bind,
    .unbind = Unbind,
    .setPassRanges = SetPassRanges,
    .setPassAll = SetPassAll,
    .destroy = Destroy,
};
