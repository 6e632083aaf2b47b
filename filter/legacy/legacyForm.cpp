#include "filter/legacy/legacyForm.h"

#include "filter/filterPlatform.h"
#include "filter/legacy/ipHelperApi.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace {

IpHelperFunctions IpHelperApi{};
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
  IpHelperApi = IpHelperFunctions{};
  g_library.Reset();
}

bool Load() {
  g_library.Reset(CurrentFilterPlatform().libraries.load("iphlpapi.dll"));
  HMODULE m = g_library.Get();
  IpHelperFunctions& t = IpHelperApi;
  bool bound =
      m && LUMVEX_BIND_STDCALL(m, t, PfCreateInterface, 24) && LUMVEX_BIND_STDCALL(m, t, PfBindInterfaceToIndex, 16) &&
      LUMVEX_BIND_STDCALL(m, t, PfBindInterfaceToIPAddress, 12) && LUMVEX_BIND_STDCALL(m, t, PfUnBindInterface, 4) &&
      LUMVEX_BIND_STDCALL(m, t, PfAddFiltersToInterface, 24) &&
      LUMVEX_BIND_STDCALL(m, t, PfRemoveFiltersFromInterface, 20) && LUMVEX_BIND_STDCALL(m, t, PfDeleteInterface, 4);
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

// What `ranges` has more of than `other`, pair by pair, in `ranges`' order:
// each entry carries a pair of its own, so a pair written twice is there twice.
std::vector<PassRangeV4> Surplus(const std::vector<PassRangeV4>& ranges, const std::vector<PassRangeV4>& other) {
  std::map<std::pair<std::uint32_t, std::uint32_t>, long> balance;
  for (const PassRangeV4& r : other) --balance[{r.addr, r.mask}];
  for (const PassRangeV4& r : ranges) ++balance[{r.addr, r.mask}];
  std::vector<PassRangeV4> surplus;
  for (const PassRangeV4& r : ranges)
    if (long& more = balance[{r.addr, r.mask}]; more > 0) {
      surplus.push_back(r);
      --more;
    }
  return surplus;
}

// `ranges`' pairs added or removed in batches; `done` of them were when it fails.
DWORD ChangePairs(FilterHandle filter, const std::vector<PassRangeV4>& ranges, bool add, std::size_t* done) {
  *done = 0;
  std::vector<PF_FILTER_DESCRIPTOR> in(ranges.size()), out(ranges.size());
  for (std::size_t i = 0; i < ranges.size(); ++i) DescribeRange(ranges[i], in[i], out[i]);
  for (; *done < ranges.size(); *done += kPairsPerCall) {
    auto n = static_cast<DWORD>(std::min(kPairsPerCall, ranges.size() - *done));
    const DWORD r = add ? IpHelperApi.PfAddFiltersToInterface(filter, n, &in[*done], n, &out[*done], nullptr)
                        : IpHelperApi.PfRemoveFiltersFromInterface(filter, n, &in[*done], n, &out[*done]);
    if (r != NO_ERROR) return r;
  }
  return NO_ERROR;
}

// The service has no transaction: the new pairs go in first and the old ones
// out after, so that for a moment both pass and nothing is ever unfiltered.
// Pairs in both lists stay as they are; a removal names one pair by its
// content, so each copy goes by a removal of its own.
DWORD ReplacePassRanges(FilterHandle filter, const PassRanges& old, const PassRanges& ranges) {
  const std::vector<PassRangeV4> added = Surplus(ranges.v4, old.v4);
  const std::vector<PassRangeV4> removed = Surplus(old.v4, ranges.v4);
  std::size_t done = 0;
  if (DWORD r = ChangePairs(filter, added, true, &done); r != NO_ERROR) {
    // Back to the old pairs: what went in comes out again.
    std::size_t undone = 0;
    ChangePairs(filter, std::vector<PassRangeV4>(added.begin(), added.begin() + static_cast<std::ptrdiff_t>(done)),
                false, &undone);
    return r;
  }
  // The new pairs stand: a removal that fails leaves an old pair or two
  // passing, which the next change removes with the rest.
  return ChangePairs(filter, removed, false, &done);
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
    .replacePassRanges = ReplacePassRanges,
    .setPassAll = SetPassAll,
    .destroy = Destroy,
};
