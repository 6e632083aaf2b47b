// FollowFilterService: the filter follows the service it lives in, where its
// form has one that can stop while the program runs and take every filter
// with it (WFP's filtering engine). The form calls back on a thread of the
// platform's; that reaches the window only as a posted WM_FILTERSERVICE, and
// everything else happens on the user-interface thread.
#include "filter/filterCore.h"
#include "filter/filterPlatform.h"
#include "filter/firewallPermit.h"

#include <atomic>

namespace {

std::atomic<HWND> g_serviceWindow{nullptr};

void ServiceChanged(bool running) {
  CurrentFilterPlatform().notices.postFilterService(g_serviceWindow.load(),
                                                    running ? ServiceNews::kRunning : ServiceNews::kStopped);
}

// The service took the filter: no monitor binds on what is gone, and nothing
// counts as bound or open until the filter stands again.
void LoseFilter() {
  StopRouteMonitor();
  TheFilter.Lose();
  ClosePermitSession();  // gone with the service too; set again on its return
}

// The filter set again from the kept ranges (it was lost, no route monitor
// runs): kStillLost when the service took this try too, kGivenUp when it
// refused the filter otherwise (no filter then, and the user has been told
// why, as after a failed set-up).
enum class RestoreResult { kRestored, kStillLost, kGivenUp };
RestoreResult RestoreFilter(HWND mainWindow, bool internetOpen) {
  // What the service left of the filter goes first: closing a lost session
  // only releases it.
  TheFilter.Delete();
  DWORD r = TheFilter.CreateAgain();
  if (r == NO_ERROR) r = TheFilter.SetPassRanges(TheFilter.Kept());
  // Pass-all before the binding: an open Internet is never closed for a moment.
  if (r == NO_ERROR && internetOpen) {
    const DWORD passAll = TheFilter.SetPassAll(true);
    if (FilterLostBy(passAll)) r = passAll;  // any other failure: the shell's setting gives way
  }
  if (r != NO_ERROR) {
    if (FilterLostBy(r)) {
      TheFilter.Delete();
      return RestoreResult::kStillLost;
    }
    TheFilter.Found();
    TheFilter.Keep(PassRanges{});
    TheFilter.Fail(r);
    return RestoreResult::kGivenUp;
  }
  TheFilter.Found();
  StartRouteMonitor(mainWindow, true);
  return RestoreResult::kRestored;
}

}  // namespace

void WatchFilterService(HWND mainWindow, bool running) {
  g_serviceWindow.store(mainWindow);
  // Without the watch a stop is still seen at the next call that fails, and
  // the minute tick tries the filter again.
  ActiveFilterForm->watchService(ServiceChanged, running);
}

void UnwatchFilterService() {
  if (ActiveFilterForm && ActiveFilterForm->unwatchService) ActiveFilterForm->unwatchService();
}

ServiceTurn FollowFilterService(HWND mainWindow, ServiceNews news, bool internetOpen) {
  // A form without such a service has nothing to follow.
  if (!ActiveFilterForm || !ActiveFilterForm->watchService) return ServiceTurn::kNone;
  // The tick asks the session itself: a stop and return that came between
  // two notifications, or where nothing notifies, shows only there.
  if (news == ServiceNews::kRunning && FilterLostBy(TheFilter.Probe())) news = ServiceNews::kFilterLost;
  ServiceTurn turn = ServiceTurn::kNone;
  if (news == ServiceNews::kWaiting) {
    if (!TheFilter.Lost()) return ServiceTurn::kNone;
    turn = ServiceTurn::kWaiting;
  } else if (news != ServiceNews::kRunning) {
    if (!TheFilter.Standing()) return ServiceTurn::kNone;  // nothing stands to be taken
    LoseFilter();
    turn = ServiceTurn::kStopped;
  } else if (!TheFilter.Lost()) {
    return ServiceTurn::kNone;
  }
  // A stop is followed by word of the return, and the filter waits for it;
  // after a failed call no such word may come (the service ended the session
  // while it ran, or returned unheard), so it is set again at once where the
  // service runs.
  if (news != ServiceNews::kStopped && ActiveFilterForm->serviceRuns()) {
    switch (RestoreFilter(mainWindow, internetOpen)) {
      case RestoreResult::kRestored: turn = ServiceTurn::kBack; break;
      case RestoreResult::kStillLost: break;
      case RestoreResult::kGivenUp: turn = ServiceTurn::kNone; break;
    }
  }
  CurrentFilterPlatform().notices.postStateChanged(mainWindow);
  return turn;
}

bool FilterWaitsForService() { return TheFilter.Lost(); }
