// SetupFilter: the drop-everything interface with a pass pair per range.
#include "filter/filterCore.h"
#include "filter/rangeFiles.h"

namespace {

// Inbound from the range, outbound toward it; the other side matches anything.
void AddRangeFilterPair(std::uint32_t addr, std::uint32_t mask) {
  DWORD a = addr, m = mask, zero = 0;
  PF_FILTER_DESCRIPTOR in{}, out{};
  in.SrcAddr = reinterpret_cast<PBYTE>(&a);
  in.SrcMask = reinterpret_cast<PBYTE>(&m);
  in.DstAddr = in.DstMask = reinterpret_cast<PBYTE>(&zero);
  out.SrcAddr = out.SrcMask = reinterpret_cast<PBYTE>(&zero);
  out.DstAddr = reinterpret_cast<PBYTE>(&a);
  out.DstMask = reinterpret_cast<PBYTE>(&m);
  IpHelperApi.PfAddFiltersToInterface(FilterInterface, 1, &in, 1, &out, nullptr);
}

// The free range goes in before the entry's filter pair.
class SetupSink final : public FreeRangeSink {
 public:
  void Range(const RangeEntry& entry) override {
    FreeRangeSink::Range(entry);
    AddRangeFilterPair(entry.addr, entry.mask);
  }
};

}  // namespace

bool SetupFilter(HWND mainWindow) {
  StopRouteMonitor();
  if (FilterInterface) {
    IpHelperApi.PfUnBindInterface(FilterInterface);
    IpHelperApi.PfDeleteInterface(FilterInterface);
    FilterInterface = nullptr;
  }
  // Its monitor has ended; nothing is bound until the new one binds.
  FilterBound.store(false);
  PassAllInstalled = false;
  INTERFACE_HANDLE created = nullptr;
  if (IpHelperApi.PfCreateInterface(0, PF_ACTION_DROP, PF_ACTION_DROP, FALSE, TRUE, &created) != NO_ERROR)
    return false;  // FilterInterface stays none: nothing to unbind or delete later
  FilterInterface = created;
  // The range files first: a file that cannot be read ends the process, and
  // then it ends before the interface is ever bound and before a new thread
  // is starting (under Wine, ending the process while a thread was starting
  // sometimes crashed it instead of ending it with 255).
  SetupSink sink;
  ReadRangeFiles(nullptr, sink);
  StartRouteMonitor(mainWindow);
  return true;
}
