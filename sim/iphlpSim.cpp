// The exports of the simulated IP Helper. The .def file maps the platform's
// export names (decorated ones for the packet-filter functions) to these and
// forwards every other name to Wine's own IP Helper, copied as iphlpwine.dll.
#include "platform/win32.h"
#include "sim/routeNotify.h"
#include "sim/simState.h"
#include "sim/wfpState.h"

#include <fltdefs.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// Interface handles are the model's ids, so every process sees the same ones.
uint32_t IdOf(INTERFACE_HANDLE h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)); }

// Addresses are stored in network order; ordering compares them as numbers.
uint32_t HostOrder(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// Copies by memcpy because a caller's byte pointer need not be aligned for a 32-bit read. The
// bytes keep their order, so the result is still in network order.
uint32_t Read4(const BYTE* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Checks and converts one direction's descriptors. A null array is accepted when count is 0. On
// failure out may already hold the descriptors before the bad one, so callers must drop it unless
// the result is NO_ERROR.
DWORD ToContents(DWORD count, const PF_FILTER_DESCRIPTOR* d, std::vector<sim::FilterContent>* out) {
  if (count > 0 && !d) return ERROR_INVALID_PARAMETER;
  // Tested before the loop, so an oversized count is refused without reading the array. The limit
  // holds for each list by itself, not for the in and out lists together.
  if (count > sim::kMaxFilters) return ERROR_NOT_ENOUGH_MEMORY;
  for (DWORD i = 0; i < count; ++i) {
    const PF_FILTER_DESCRIPTOR& f = d[i];
    // IPv6 has an error code of its own; any other type that is not IPv4 counts as a bad
    // parameter.
    if (f.pfatType == PF_IPV6) return ERROR_IPV6_NOT_IMPLEMENTED;
    if (f.pfatType != PF_IPV4) return ERROR_INVALID_PARAMETER;
    // Read4 reads through all four pointers below, so none may be null, masks included.
    if (!f.SrcAddr || !f.SrcMask || !f.DstAddr || !f.DstMask) return ERROR_INVALID_PARAMETER;
    sim::FilterContent c;
    c.srcAddr = Read4(f.SrcAddr);
    c.srcMask = Read4(f.SrcMask);
    c.dstAddr = Read4(f.DstAddr);
    c.dstMask = Read4(f.DstMask);
    c.protocol = f.dwProtocol;
    c.flags = f.dwFilterFlags;
    c.rule = f.dwRule;
    c.lateBound = f.fLateBound;
    c.srcPort = f.wSrcPort;
    c.dstPort = f.wDstPort;
    c.srcPortHigh = f.wSrcPortHighRange;
    c.dstPortHigh = f.wDstPortHighRange;
    out->push_back(c);
  }
  return NO_ERROR;
}

// On Windows 10/11 every legacy filter function answers the same failure.
DWORD LegacyRefusal() {
  // Zero means "carry on": callers return any other value as their own result. If the modes cannot
  // be read, nothing is refused here.
  sim::wfp::Modes modes;
  if (sim::wfp::GetModes(&modes) != NO_ERROR) return NO_ERROR;
  return modes.legacyAnswer;
}

}  // namespace

extern "C" {

DWORD WINAPI SimPfCreateInterface(DWORD /*dwName*/, PFFORWARD_ACTION inAction,
                                  PFFORWARD_ACTION outAction, BOOL /*bUseLog*/,
                                  BOOL /*bMustBeUnique*/, INTERFACE_HANDLE* ppInterface) {
  // The refusal comes before the argument checks, so a refused call gets the legacy answer even
  // when its arguments are bad too.
  if (DWORD refused = LegacyRefusal()) return refused;
  if (!ppInterface) return ERROR_INVALID_PARAMETER;
  sim::wfp::Modes modes;
  sim::wfp::GetModes(&modes);
  if (modes.accessDenied) return ERROR_ACCESS_DENIED;  // not elevated
  uint32_t id = 0;
  DWORD r = sim::CreateInterface(static_cast<uint32_t>(inAction), static_cast<uint32_t>(outAction), &id);
  // The id is widened to pointer size and stored as the handle itself: id 7 becomes handle value
  // 7, which IdOf narrows back. The handle points at nothing and must not be dereferenced. On
  // failure the caller's variable stays untouched.
  if (r == NO_ERROR) *ppInterface = reinterpret_cast<INTERFACE_HANDLE>(static_cast<uintptr_t>(id));
  return r;
}

DWORD WINAPI SimPfDeleteInterface(INTERFACE_HANDLE pInterface) {
  if (DWORD refused = LegacyRefusal()) return refused;
  return sim::DeleteInterface(IdOf(pInterface));
}

DWORD WINAPI SimPfBindInterfaceToIndex(INTERFACE_HANDLE pInterface, DWORD dwIndex,
                                       PFADDRESSTYPE pfatLinkType, PBYTE /*LinkIPAddress*/) {
  if (DWORD refused = LegacyRefusal()) return refused;
  // The link type must be IPv4 even though the link address itself is ignored.
  if (pfatLinkType != PF_IPV4) return ERROR_INVALID_PARAMETER;
  return sim::BindInterfaceToIndex(IdOf(pInterface), dwIndex);
}

DWORD WINAPI SimPfBindInterfaceToIPAddress(INTERFACE_HANDLE pInterface, PFADDRESSTYPE pfatType,
                                           PBYTE IPAddress) {
  if (DWORD refused = LegacyRefusal()) return refused;
  if (pfatType != PF_IPV4 || !IPAddress) return ERROR_INVALID_PARAMETER;
  // The address is passed on in network order, the form in which the model stores it.
  return sim::BindInterfaceToAddress(IdOf(pInterface), Read4(IPAddress));
}

DWORD WINAPI SimPfUnBindInterface(INTERFACE_HANDLE pInterface) {
  if (DWORD refused = LegacyRefusal()) return refused;
  return sim::UnbindInterface(IdOf(pInterface));
}

// Both lists are converted before the model is touched, so one bad descriptor in the out list also
// keeps the in filters from being added.
DWORD WINAPI SimPfAddFiltersToInterface(INTERFACE_HANDLE ih, DWORD cInFilters,
                                        PPF_FILTER_DESCRIPTOR pfiltIn, DWORD cOutFilters,
                                        PPF_FILTER_DESCRIPTOR pfiltOut, PFILTER_HANDLE pfHandle) {
  if (DWORD refused = LegacyRefusal()) return refused;
  std::vector<sim::FilterContent> in, out;
  DWORD r = ToContents(cInFilters, pfiltIn, &in);
  if (r == NO_ERROR) r = ToContents(cOutFilters, pfiltOut, &out);
  if (r != NO_ERROR) return r;
  sim::wfp::Modes modes;
  sim::wfp::GetModes(&modes);
  // A capacity of 0 means no limit. Otherwise the stored filters and both new lists count
  // together: with capacity 100 and 98 stored, two more fit, while two in and one out make 101 and
  // the whole call is refused.
  if (modes.capacity && sim::FilterCount() + in.size() + out.size() > modes.capacity) return ERROR_NOT_ENOUGH_MEMORY;
  std::vector<uint32_t> handles(in.size() + out.size());
  r = sim::AddFilters(IdOf(ih), in, out, handles.data());
  // The handle array is optional. When given, it needs room for cInFilters + cOutFilters entries,
  // and it is written only on success.
  if (r == NO_ERROR && pfHandle)
    for (size_t i = 0; i < handles.size(); ++i)
      pfHandle[i] = reinterpret_cast<FILTER_HANDLE>(static_cast<uintptr_t>(handles[i]));
  return r;
}

// Filters are picked out by content, not by handle, so the descriptors go through the same
// conversion as when they were added.
DWORD WINAPI SimPfRemoveFiltersFromInterface(INTERFACE_HANDLE ih, DWORD cInFilters,
                                             PPF_FILTER_DESCRIPTOR pfiltIn, DWORD cOutFilters,
                                             PPF_FILTER_DESCRIPTOR pfiltOut) {
  if (DWORD refused = LegacyRefusal()) return refused;
  std::vector<sim::FilterContent> in, out;
  DWORD r = ToContents(cInFilters, pfiltIn, &in);
  if (r == NO_ERROR) r = ToContents(cOutFilters, pfiltOut, &out);
  if (r != NO_ERROR) return r;
  return sim::RemoveFilters(IdOf(ih), in, out);
}

// The destination plays no part in the choice: the model is asked for one best interface whatever
// the address.
DWORD WINAPI SimGetBestInterface(IPAddr /*dwDestAddr*/, PDWORD pdwBestIfIndex) {
  if (!pdwBestIfIndex) return ERROR_INVALID_PARAMETER;
  uint32_t index = 0;
  DWORD r = sim::BestInterface(&index);
  if (r == NO_ERROR) *pdwBestIfIndex = index;
  return r;
}

DWORD WINAPI SimGetIpAddrTable(PMIB_IPADDRTABLE pIpAddrTable, PULONG pdwSize, BOOL bOrder) {
  if (!pdwSize) return ERROR_INVALID_PARAMETER;
  std::vector<sim::AddrRow> rows;
  DWORD r = sim::AddressRows(&rows);
  if (r != NO_ERROR) return r;
  // Room for at least one row is asked for even when there are none. Rows take 24 bytes after a
  // 4-byte count, so zero or one row needs 28 bytes and three need 76.
  ULONG needed = static_cast<ULONG>(offsetof(MIB_IPADDRTABLE, table) +
                                    std::max<size_t>(rows.size(), 1) * sizeof(MIB_IPADDRROW));
  // A caller may pass a null table to learn the size, then call again with a buffer. The rows are
  // read afresh each time, so the second call can ask for more if addresses were added in between.
  if (!pIpAddrTable || *pdwSize < needed) {
    *pdwSize = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  // Without bOrder the rows stay in the order the model gave them.
  if (bOrder)
    std::stable_sort(rows.begin(), rows.end(), [](const sim::AddrRow& a, const sim::AddrRow& b) {
      return HostOrder(a.addr) < HostOrder(b.addr);
    });
  pIpAddrTable->dwNumEntries = static_cast<DWORD>(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    MIB_IPADDRROW& row = pIpAddrTable->table[i];
    // Clears the fields not set below, so nothing left in the caller's buffer shows through.
    std::memset(&row, 0, sizeof row);
    row.dwAddr = rows[i].addr;
    row.dwIndex = rows[i].index;
    row.dwMask = rows[i].mask;
    row.dwBCastAddr = 1;
    row.dwReasmSize = 65535;
    row.wType = MIB_IPADDR_PRIMARY;
  }
  return NO_ERROR;
}

// With a null overlapped this blocks the calling thread until a route changes, and Handle is not
// written.
DWORD WINAPI SimNotifyRouteChange(PHANDLE Handle, LPOVERLAPPED overlapped) {
  return sim::NotifyRouteChange(Handle, overlapped);
}

// On FALSE the callee has already set the last error, so nothing may be called after it here that
// could overwrite it.
BOOL WINAPI SimCancelIPChangeNotify(LPOVERLAPPED notifyOverlapped) {
  return sim::CancelRouteChangeNotify(notifyOverlapped);
}

}  // extern "C"
