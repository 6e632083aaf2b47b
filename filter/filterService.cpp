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
  CurrentFilterPlatform.notices.postFilterService(g_serviceWindow.load(),
                                                  running ? ServiceNews::kRunning : ServiceNews::kStopped);
}

// The service took the filter: no monitor binds on what is gone, and nothing
// counts as bound or open until the filter stands again.
void LoseFilter() {
  StopRouteMonitor();
  FilterBound.store(false);
  PassAllInstalled = false;
  FilterLost = true;
  ClosePermitSession();  // gone with the service too; set again on its return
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

bool FilterLostBy(DWORD code) {
  return code != NO_ERROR && ActiveFilterForm && ActiveFilterForm->lostWithService &&
         ActiveFilterForm->lostWithService(code);
}

ServiceTurn FollowFilterService(HWND mainWindow, ServiceNews news, bool internetOpen) {
  // A form without such a service has nothing to follow.
  if (!ActiveFilterForm || !ActiveFilterForm->watchService) return ServiceTurn::kNone;
  // The tick asks the session itself: a stop and return that came between
  // two notifications, or where nothing notifies, shows only there.
  if (news == ServiceNews::kRunning && FilterInterface && !FilterLost && ActiveFilterForm->probe &&
      FilterLostBy(ActiveFilterForm->probe(FilterInterface)))
    news = ServiceNews::kFilterLost;
  ServiceTurn turn = ServiceTurn::kNone;
  if (news == ServiceNews::kWaiting) {
    if (!FilterLost) return ServiceTurn::kNone;
    turn = ServiceTurn::kWaiting;
  } else if (news != ServiceNews::kRunning) {
    if (!FilterInterface || FilterLost) return ServiceTurn::kNone;  // nothing stands to be taken
    LoseFilter();
    turn = ServiceTurn::kStopped;
  } else if (!FilterLost) {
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
  CurrentFilterPlatform.notices.postStateChanged(mainWindow);
  return turn;
}

bool FilterWaitsForService() { return FilterLost; }
