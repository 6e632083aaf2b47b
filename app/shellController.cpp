#include "shellController.h"

#include <shellapi.h>

#include <optional>
#include <string>
#include <vector>

#include "countWatch.h"
#include "historyWindow.h"
#include "ipv6Notice.h"
#include "platform/mainWindowIds.h"
#include "popup/popupLogic.h"
#include "settings.h"
#include "shellServices.h"
#include "systemCheckRun.h"
#include "texts/texts.h"
#include "trayController.h"
#include "usage/usage.h"

namespace {

AppState g_state;
// The closed-later balloon told the user that the filter's service is away,
// since it last ran.
bool g_serviceAwayTold = false;
static_assert(kBookPeriodMs == kRefreshPeriodMs, "the booking tick is the popup's refresh");

bool g_booking = false;  // kBookTimerId runs

// While the range files are read and set the filter is left as it is (the
// loader's thread works on it): a switch of the Internet takes the setting
// at once and the filter when the read ends, and news of the filter's service
// is followed then, in the order it came. Until then the Internet stays as
// the set-up left it, closed.
bool g_switchWaits = false;
// What the filter was last switched to: the icon shows it while a switch
// waits, never a state the filter is not in.
bool g_filterOpen = false;
std::vector<ServiceNews> g_heldNews;
// A range file that could not be read at the start: the program ends with
// its report once everything is released.
std::optional<RangesLoaded> g_badStart;

bool LoadRuns() {
  const auto loading = Services().filter.rangesLoading;
  return loading && loading();
}

// The tip says what the start-up (or a reload) does while it reads, and
// goes with the read.
bool g_tipShown = false;
void ShowLoadTip() {
  if (!LoadRuns()) {
    if (g_tipShown) TrayIconTip("");
    g_tipShown = false;
    return;
  }
  g_tipShown = true;
  const auto read = Services().filter.rangesReadSoFar;
  TrayIconTip(std::string(texts::kRangesLoading) + " " + std::to_string(read ? read() : 0));
}

void StartLoadTip(HWND mainWindow) {
  ShowLoadTip();
  if (LoadRuns()) SetTimer(mainWindow, kLoadTipTimerId, kLoadTipPeriodMs, nullptr);
}

// SwitchInternet with the Internet setting; where the filter could not follow,
// the setting (and any timed opening) gives way to what the filter does.
void ApplyInternetSetting(HWND mainWindow) {
  if (LoadRuns()) {
    g_switchWaits = true;
    return;
  }
  const bool open = Services().filter.switchInternet(mainWindow, g_state.internetEnabled);
  g_filterOpen = open;
  if (!open) {
    CountWatchInternetClosed();
    Ipv6NoticeInternetClosed();
    SystemCheckInternetClosed();
  }
  if (open == g_state.internetEnabled) return;
  // The filter did not follow: the menu and the icon show what it does.
  g_state.internetEnabled = open;
  g_state.timed = false;
  g_state.minutesLeft = 0;
}

void CarryOut(HWND mainWindow, const TrayActions& actions) {
  if (actions.restartMinuteTimer) SetTimer(mainWindow, kMinuteTimerId, kMinuteTimerPeriodMs, nullptr);
  if (actions.switchInternet) ApplyInternetSetting(mainWindow);
  if (actions.postClose) PostMessageW(mainWindow, WM_CLOSE, 0, 0);
  if (actions.warnLastMinute) TrayBalloon(texts::kLastMinuteTitle, texts::kLastMinute, NIIF_INFO);
}

// The filter's service has it away: nothing is filtered until it returns.
bool FilterWaits() {
  const auto waits = Services().filter.filterWaitsForService;
  return waits && waits();
}

void ShowBalloon(const UsageDecision& decision) {
  if (decision.balloonTitle) TrayBalloon(decision.balloonTitle, decision.balloonText, NIIF_WARNING);
}

// At start the creation applies the Internet setting itself, after the filter
// is set up: a close found then only changes the setting.
void CarryOut(HWND mainWindow, const UsageDecision& decision, bool switchNow) {
  if (decision.closeInternet) {
    const TrayActions actions = ApplyTrayCommand(g_state, kCmdInternet);  // open, timed or not, becomes closed
    if (switchNow) CarryOut(mainWindow, actions);
    // Where the filter did not follow, the setting is open again: the
    // balloon says what the filter does. While the filter waits for its
    // service nothing is closed yet: the closed setting applies when it is
    // set again, and the balloon says so.
    const UsageDecision report = AfterBudgetClose(!g_state.internetEnabled);
    if (!g_state.internetEnabled && report.balloonTitle == texts::kClosedTitle && FilterWaits()) {
      TrayBalloon(texts::kClosedLaterTitle, texts::kClosedLater, NIIF_WARNING);
      g_serviceAwayTold = true;
    } else {
      ShowBalloon(report);
    }
    return;
  }
  ShowBalloon(decision);
}

// At logon the taskbar may not take the icon yet: the retry timer tries
// again until it does.
void KeepTryingIcon(HWND mainWindow, bool added) {
  if (!added) SetTimer(mainWindow, kTrayRetryTimerId, kTrayRetryPeriodMs, nullptr);
}

// At the start, and when the filter's service returns: without the permit
// the firewall may keep the interface's packets from the receive-all socket.
void PermitReceiveAll() {
  const auto permit = Services().filter.permitReceiveAll;
  if (!permit) return;
  if (const DWORD code = permit(); code != 0)
    TrayBalloon(texts::kFirewallTitle, texts::kFirewallBefore + std::to_string(code) + texts::kFirewallAfter,
                NIIF_WARNING);
}

// The filter's service stopped or runs again, or at a minute tick may have
// come back unheard: the user hears once that filtering stopped, and a
// filter set again takes the Internet setting (a timed opening that ran out
// meanwhile is closed by then).
void FollowFilterService(HWND mainWindow, ServiceNews news) {
  if (LoadRuns()) {
    // The minute tick's look comes again; news does not.
    if (news != ServiceNews::kRunning || g_heldNews.empty() || g_heldNews.back() != news) g_heldNews.push_back(news);
    return;
  }
  switch (Services().filter.followFilterService(mainWindow, news, g_state.internetEnabled)) {
    case ServiceTurn::kStopped: TrayBalloon(texts::kFilterStoppedTitle, texts::kFilterStopped, NIIF_WARNING); break;
    case ServiceTurn::kBack:
      g_serviceAwayTold = false;
      ApplyInternetSetting(mainWindow);
      PermitReceiveAll();  // the service took the firewall permit as well
      break;
    case ServiceTurn::kWaiting:
      // A budget spent at the start said so already: the wait's own balloon
      // would take its place.
      if (!g_serviceAwayTold) TrayBalloon(texts::kFilterWaitsTitle, texts::kFilterWaits, NIIF_WARNING);
      break;
    case ServiceTurn::kNone: break;
  }
}

// While the popup is open the counters are booked every kBookPeriodMs, then
// shown: the popup and the history window only read what was booked. Started
// once, so that the mouse moving over the icon does not hold the tick back.
void KeepBookingWhilePopupOpen(HWND mainWindow) {
  if (g_booking || !TrayPopup()) return;
  g_booking = SetTimer(mainWindow, kBookTimerId, kBookPeriodMs, nullptr) != 0;
}

void BookTick(HWND mainWindow) {
  StatPopup* popup = TrayPopup();
  if (!popup) {
    KillTimer(mainWindow, kBookTimerId);
    g_booking = false;
    return;
  }
  SampleUsage();
  if (Services().popup.refreshPopup) Services().popup.refreshPopup(popup);
  HistoryFiguresMayHaveChanged();
}

TrayMenuTexts MenuTexts() {
  TrayMenuTexts texts = ComputeTrayMenu(g_state);
  if (!g_state.internetEnabled && BudgetSpentNow()) texts.internetItem = texts::kInternetBudgetSpent;
  return texts;
}

}  // namespace

AppState& ShellState() { return g_state; }

void StartShell(HWND mainWindow) {
  KeepTryingIcon(mainWindow, TrayIconAdd(mainWindow));
  g_state = AppState{};
  g_serviceAwayTold = false;
  g_booking = false;
  g_switchWaits = false;
  g_filterOpen = false;
  g_heldNews.clear();
  g_badStart.reset();
  g_tipShown = false;
  LoadSettings(g_state);
  const UsageDecision atStart = StartUsage(mainWindow, g_state.internetEnabled,
                                           {.readTraffic = Services().filter.readTraffic,
                                            .sleepUntilPaidTraffic = Services().filter.sleepUntilPaidTraffic,
                                            .paidSources = Services().filter.paidSources});
  // Reads the range files by bare name, hence after the settings load. The
  // loader's thread reads them: the icon answers meanwhile.
  if (Services().filter.startFilter) Services().filter.startFilter(mainWindow);
  else Services().filter.setupFilter(mainWindow);
  StartLoadTip(mainWindow);
  // After the set-up: a budget spent while the filter waits for its service
  // closes nothing yet, and the balloon says so.
  CarryOut(mainWindow, atStart, false);
  ApplyInternetSetting(mainWindow);
  // While the filter waits for its service the permit's session cannot open
  // either; it is made when the filter is set.
  if (!FilterWaits()) PermitReceiveAll();
  StartCountWatch();
  StartIpv6Notice();
  SetTimer(mainWindow, kMinuteTimerId, kMinuteTimerPeriodMs, nullptr);
}

void StopShell(HWND mainWindow) {
  TrayIconRemove();
  KillTimer(mainWindow, kTrayRetryTimerId);
  KillTimer(mainWindow, kMinuteTimerId);
  KillTimer(mainWindow, kBookTimerId);
  g_booking = false;
  KillTimer(mainWindow, kLoadTipTimerId);
  StopUsage(mainWindow);
}

const RangesLoaded* BadRangeFileAtStart() { return g_badStart ? &*g_badStart : nullptr; }

LRESULT OnShellRangesLoaded(HWND mainWindow) {
  const auto finish = Services().filter.finishRangeLoad;
  if (!finish) return 0;
  RangesLoaded done = finish(mainWindow);
  if (done.outcome == RangesLoaded::kNone) return 0;
  if (done.first && done.outcome == RangesLoaded::kBadFile) {
    // As ever: the report and exit code 255, now once the filter is removed.
    g_badStart = std::move(done);
    DestroyWindow(mainWindow);
    return 0;
  }
  if (LoadRuns()) {
    ShowLoadTip();  // a read asked for meanwhile runs now
  } else {
    KillTimer(mainWindow, kLoadTipTimerId);
    ShowLoadTip();
    // What waited for the filter: the Internet setting (at the start the
    // first time it is applied), then the service's news.
    if (g_switchWaits || done.first) {
      g_switchWaits = false;
      ApplyInternetSetting(mainWindow);
    }
    std::vector<ServiceNews> news;
    news.swap(g_heldNews);
    for (ServiceNews n : news) FollowFilterService(mainWindow, n);
    OnShellStateChanged();
  }
  // A reload that failed keeps what runs; the user hears why.
  if (!done.first && done.outcome != RangesLoaded::kDone) ShowMessageBox(done.message.c_str(), MB_OK | MB_ICONERROR);
  return 0;
}

void SaveShell() {
  SaveSettings(g_state);
  SaveUsage();
  SaveHistoryPlace();
}

// The minute drives the timed opening, samples the month and checks the
// counts against the interface; the other timers look at the budget and save
// the month. Each may have added to the day's figures, which an open history
// window then shows.
LRESULT OnShellTimer(HWND mainWindow, WPARAM timerId) {
  // A switch, as for the messages: two timers given one id cannot both be cases.
  switch (timerId) {
    case kTrayRetryTimerId:
      if (TrayIconReAdd()) KillTimer(mainWindow, kTrayRetryTimerId);
      return 0;
    case kUsageTimerId:
    case kSaveTimerId:
      CarryOut(mainWindow, OnUsageTimer(mainWindow, timerId, g_state.internetEnabled), true);
      HistoryFiguresMayHaveChanged();
      return 0;
    case kBookTimerId: BookTick(mainWindow); return 0;
    case kLoadTipTimerId: ShowLoadTip(); return 0;
    case kMinuteTimerId: break;
    default: return 0;  // not one of ours: nothing to do
  }
  SampleUsage();
  HistoryFiguresMayHaveChanged();
  CarryOut(mainWindow, ApplyMinuteTick(g_state));
  FollowFilterService(mainWindow, ServiceNews::kRunning);
  if (const std::optional<std::string> shortfall = CountWatchMinute(g_state.internetEnabled))
    TrayBalloon(texts::kShortfallTitle, *shortfall, NIIF_WARNING);
  if (Ipv6NoticeMinute(g_state.internetEnabled))
    TrayBalloon(texts::kIpv6UncountedTitle, texts::kIpv6Uncounted, NIIF_WARNING);
  return 0;
}

LRESULT OnShellTrayNotify(HWND mainWindow, LPARAM mouseMessage) {
  RunTrayCommand(mainWindow, OnTrayMouse(mainWindow, static_cast<UINT>(mouseMessage), MenuTexts()));
  KeepBookingWhilePopupOpen(mainWindow);
  return 0;
}

LRESULT OnShellTaskbarCreated(HWND mainWindow) {
  KeepTryingIcon(mainWindow, TrayIconReAdd());
  return 0;
}

LRESULT OnShellFilterService(HWND mainWindow, WPARAM news) {
  if (news <= static_cast<WPARAM>(ServiceNews::kWaiting))
    FollowFilterService(mainWindow, static_cast<ServiceNews>(news));
  return 0;
}

LRESULT OnShellStateChanged() {
  const bool open = g_switchWaits ? g_filterOpen : g_state.internetEnabled;
  TrayIconShow(ChooseTrayIcon(Services().filter.isFilterBound(), open));
  return 0;
}

void RunTrayCommand(HWND mainWindow, unsigned commandId) {
  // A new budget is looked at at once, with the state as the dialog left it.
  if (commandId == kCmdBudget) {
    if (ShowBudgetDialog(mainWindow)) CarryOut(mainWindow, LookAtBudget(g_state.internetEnabled), true);
    HistoryFiguresMayHaveChanged();  // a new budget or billing day
    return;
  }
  if (commandId == kCmdReloadRanges) {
    // Safe at any time: during a read it asks for one more after it.
    if (const auto reload = Services().filter.reloadRanges) {
      reload(mainWindow);
      StartLoadTip(mainWindow);
    }
    return;
  }
  if (commandId == kCmdHistory) {
    SampleUsage();  // the window opens on the counters as they are
    OpenHistoryWindow(mainWindow, CurrentHistoryMonth, CurrentBreakdown);
    return;
  }
  if (commandId == kCmdCheck) {
    if (Services().filter.probeSystem)
      StartSystemCheck(mainWindow, !g_state.internetEnabled && Services().filter.isFilterBound());
    return;
  }
  if (CommandOpensInternet(g_state, commandId) && !ConfirmOpeningOverBudget()) return;
  CarryOut(mainWindow, ApplyTrayCommand(g_state, commandId));
}

HMENU TrayMenuRefresh() { return SetTrayMenu(MenuTexts()); }
