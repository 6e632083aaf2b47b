// SetupFilter: the filter that drops everything, with every range of the
// range files let through.
#include "filter/filterCore.h"
#include "filter/filterPlatform.h"
#include "filter/rangeFiles.h"

namespace {

// The free range goes in as it is read; the pass ranges go to the filter
// together afterwards, in reading order.
class SetupSink final : public FreeRangeSink {
 public:
  void Range(const RangeEntry& entry) override {
    FreeRangeSink::Range(entry);
    ranges.v4.push_back(PassRangeV4{entry.addr, entry.mask});
  }
  void RangeV6(const RangeEntryV6& entry) override {
    FreeRangeSink::RangeV6(entry);
    ranges.v6.push_back(PassRangeV6{entry.addr, entry.prefixLength});
  }
  PassRanges ranges;
};

// Whether a failure leaves the filter to wait for its form's service.
bool WaitsForService(DWORD code) { return ActiveFilterForm->watchService && FilterLostBy(code); }

}  // namespace

bool SetupFilter(HWND mainWindow) {
  // Its monitor ends first; nothing is bound until the new one binds.
  StopRouteMonitor();
  TheFilter.Reset();
  // A form's service that is away (stopped, or not started yet) is waited
  // for, as after a stop while the filter stood: the filter is set once it runs.
  bool away = false;
  if (DWORD r = TheFilter.Create(); r != NO_ERROR) {
    away = WaitsForService(r);
    if (!away) {
      TheFilter.Fail(r);
      return false;  // no filter: nothing to unbind or delete later
    }
  }
  // The range files first: a file that cannot be read ends the process, and
  // then it ends before the filter is ever bound and before a new thread
  // is starting (under Wine, ending the process while a thread was starting
  // sometimes crashed it instead of ending it with 255).
  SetupSink sink;
  ReadRangeFiles(nullptr, sink);
  // A filter without all its ranges would drop free traffic: none at all
  // then, and the user is told why.
  if (!away) {
    if (DWORD r = TheFilter.SetPassRanges(sink.ranges); r != NO_ERROR) {
      away = WaitsForService(r);
      if (!away) {
        TheFilter.Fail(r);
        return false;
      }
    }
  }
  if (ActiveFilterForm->watchService) {
    TheFilter.Keep(std::move(sink.ranges));
    WatchFilterService(mainWindow, !away);
  }
  if (away) {
    TheFilter.Delete();  // what the service left of it
    TheFilter.Lose();
    CurrentFilterPlatform.notices.postFilterService(mainWindow, ServiceNews::kWaiting);
    return true;
  }
  StartRouteMonitor(mainWindow);
  return true;
}
