// SetupFilter: the filter that drops everything, with every range of the
// range files let through; RestoreFilter: the same filter again after the
// form's service took it.
#include "filter/filterCore.h"
#include "filter/filterFailure.h"
#include "filter/filterPlatform.h"
#include "filter/formChoice.h"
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

DWORD Fail(DWORD code) {
  DeleteFilter();
  CurrentFilterPlatform.notices.showFilterError(FilterFailureText(code).c_str());
  return code;
}

}  // namespace

void DeleteFilter() {
  if (!FilterInterface) return;
  ActiveFilterForm->unbind(FilterInterface);
  ActiveFilterForm->destroy(FilterInterface);
  FilterInterface = nullptr;
}

bool SetupFilter(HWND mainWindow) {
  StopRouteMonitor();
  DeleteFilter();
  // Its monitor has ended; nothing is bound until the new one binds.
  FilterBound.store(false);
  PassAllInstalled = false;
  FilterLost = false;
  KeptPassRanges = PassRanges{};
  // A form's service that is away (stopped, or not started yet) is waited
  // for, as after a stop while the filter stood: the filter is set once it runs.
  bool away = false;
  if (DWORD r = CreateFilter(&FilterInterface); r != NO_ERROR) {
    away = WaitsForService(r);
    if (!away) {
      Fail(r);
      return false;  // FilterInterface stays none: nothing to unbind or delete later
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
    if (DWORD r = ActiveFilterForm->setPassRanges(FilterInterface, sink.ranges); r != NO_ERROR) {
      away = WaitsForService(r);
      if (!away) {
        Fail(r);
        return false;
      }
    }
  }
  if (ActiveFilterForm->watchService) {
    KeptPassRanges = std::move(sink.ranges);
    WatchFilterService(mainWindow, !away);
  }
  if (away) {
    DeleteFilter();  // what the service left of it
    FilterLost = true;
    CurrentFilterPlatform.notices.postFilterService(mainWindow, ServiceNews::kWaiting);
    return true;
  }
  StartRouteMonitor(mainWindow);
  return true;
}

RestoreResult RestoreFilter(HWND mainWindow, bool internetOpen) {
  // What the service left of the filter goes first: closing a lost session
  // only releases it.
  DeleteFilter();
  PassAllInstalled = false;
  DWORD r = ActiveFilterForm->create(&FilterInterface);
  if (r == NO_ERROR) r = ActiveFilterForm->setPassRanges(FilterInterface, KeptPassRanges);
  // Pass-all before the binding: an open Internet is never closed for a moment.
  if (r == NO_ERROR && internetOpen) {
    DWORD passAll = ActiveFilterForm->setPassAll(FilterInterface, true);
    if (passAll == NO_ERROR) PassAllInstalled = true;
    else if (FilterLostBy(passAll)) r = passAll;  // any other failure: the shell's setting gives way
  }
  if (r != NO_ERROR) {
    if (FilterLostBy(r)) {
      DeleteFilter();
      PassAllInstalled = false;
      return RestoreResult::kStillLost;
    }
    FilterLost = false;
    KeptPassRanges = PassRanges{};
    Fail(r);
    return RestoreResult::kGivenUp;
  }
  FilterLost = false;
  StartRouteMonitor(mainWindow, true);
  return RestoreResult::kRestored;
}
