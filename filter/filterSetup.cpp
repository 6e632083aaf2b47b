// SetupFilter: the drop-everything interface with a pass pair per range.
#include "filter/filterCore.h"
#include "filter/filterFailure.h"
#include "filter/filterPlatform.h"
#include "filter/rangeFiles.h"

#include <algorithm>
#include <vector>

namespace {

// Inbound from the range, outbound toward it; the other side matches anything.
// Descriptors point into these, so they stay put once the files are read.
struct RangePairs {
  std::vector<DWORD> addr, mask;
};

// The free range goes in as it is read; the filter pairs are added together
// afterwards, in batches, in reading order.
class SetupSink final : public FreeRangeSink {
 public:
  void Range(const RangeEntry& entry) override {
    FreeRangeSink::Range(entry);
    pairs.addr.push_back(entry.addr);
    pairs.mask.push_back(entry.mask);
  }
  RangePairs pairs;
};

DWORD AddRangeFilterPairs(const RangePairs& pairs) {
  static DWORD zero = 0;
  auto any = reinterpret_cast<PBYTE>(&zero);
  std::size_t count = pairs.addr.size();
  std::vector<PF_FILTER_DESCRIPTOR> in(count), out(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto a = reinterpret_cast<PBYTE>(const_cast<DWORD*>(&pairs.addr[i]));
    auto m = reinterpret_cast<PBYTE>(const_cast<DWORD*>(&pairs.mask[i]));
    in[i].SrcAddr = a;
    in[i].SrcMask = m;
    in[i].DstAddr = in[i].DstMask = any;
    out[i].SrcAddr = out[i].SrcMask = any;
    out[i].DstAddr = a;
    out[i].DstMask = m;
  }
  std::size_t batch = IpHelperApi.filterBatch ? IpHelperApi.filterBatch : std::max<std::size_t>(count, 1);
  for (std::size_t done = 0; done < count; done += batch) {
    auto n = static_cast<DWORD>(std::min(batch, count - done));
    DWORD r = IpHelperApi.PfAddFiltersToInterface(FilterInterface, n, &in[done], n, &out[done], nullptr);
    if (r != NO_ERROR) return r;
  }
  return NO_ERROR;
}

void DeleteFilterInterface() {
  if (!FilterInterface) return;
  IpHelperApi.PfUnBindInterface(FilterInterface);
  IpHelperApi.PfDeleteInterface(FilterInterface);
  FilterInterface = nullptr;
}

// The legacy form first; where it cannot make an interface (from Vista on it
// answers ERROR_CALL_NOT_SUPPORTED, under Wine 120), the WFP form, once.
DWORD CreateFilterInterface() {
  INTERFACE_HANDLE created = nullptr;
  DWORD r = IpHelperApi.PfCreateInterface(0, PF_ACTION_DROP, PF_ACTION_DROP, FALSE, TRUE, &created);
  if (r != NO_ERROR && !WfpFormInUse && CurrentFilterPlatform.useWfpForm(IpHelperApi)) {
    WfpFormInUse = true;
    r = IpHelperApi.PfCreateInterface(0, PF_ACTION_DROP, PF_ACTION_DROP, FALSE, TRUE, &created);
  }
  if (r == NO_ERROR) FilterInterface = created;
  return r;
}

DWORD Fail(DWORD code) {
  DeleteFilterInterface();
  CurrentFilterPlatform.showFilterError(FilterFailureText(code).c_str());
  return code;
}

}  // namespace

bool SetupFilter(HWND mainWindow) {
  StopRouteMonitor();
  DeleteFilterInterface();
  // Its monitor has ended; nothing is bound until the new one binds.
  FilterBound.store(false);
  PassAllInstalled = false;
  if (DWORD r = CreateFilterInterface(); r != NO_ERROR) {
    Fail(r);
    return false;  // FilterInterface stays none: nothing to unbind or delete later
  }
  // The range files first: a file that cannot be read ends the process, and
  // then it ends before the interface is ever bound and before a new thread
  // is starting (under Wine, ending the process while a thread was starting
  // sometimes crashed it instead of ending it with 255).
  SetupSink sink;
  ReadRangeFiles(nullptr, sink);
  // A filter without all its ranges would drop free traffic: none at all
  // then, and the user is told why.
  if (DWORD r = AddRangeFilterPairs(sink.pairs); r != NO_ERROR) {
    Fail(r);
    return false;
  }
  StartRouteMonitor(mainWindow);
  return true;
}
