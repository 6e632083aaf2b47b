// The main window's private messages and timer ids, one table. The window
// procedure (app/mainWindow.cpp) and the shell's controller handle them; the
// filter, the route monitor and the listener post the messages, some from
// their own threads, and the usage part sets two of the timers, so the table
// sits where every folder may include it. Plain constants, so portable code
// names them too. Two ids of a kind with the same value stop the build: the
// window would hand one's work to the other without a word.
#pragma once

#include <cstddef>

inline constexpr unsigned kWmUser = 0x0400;  // WM_USER; app/mainWindow.cpp checks it against the platform's

// Messages (MainWndProc's switch).
// The tray icon's callback; wParam the icon's id, lParam the mouse message.
inline constexpr unsigned WM_TRAYNOTIFY = kWmUser + 27;
// The filter's binding or the Internet state changed.
inline constexpr unsigned WM_STATECHANGED = kWmUser + 28;
// No receive-all socket can be made, so traffic cannot be counted; posted
// once, and the window tells the user.
inline constexpr unsigned WM_TRAFFICUNCOUNTED = kWmUser + 29;
// Paid bytes arrived while the usage look sleeps (from the listener's thread).
inline constexpr unsigned WM_PAIDTRAFFIC = kWmUser + 30;
// News of the service the filter lives in (wParam a ServiceNews): WFP's
// filtering engine, which takes every filter with it when it stops. The
// window calls FollowFilterService.
inline constexpr unsigned WM_FILTERSERVICE = kWmUser + 31;
// The system gave a receive-all socket less receive buffer than asked for;
// posted once, and the window tells the user.
inline constexpr unsigned WM_RECEIVEBUFFERSMALL = kWmUser + 32;
// The range loader's thread has ended a read of the range files; the window
// calls FinishRangeLoad.
inline constexpr unsigned WM_RANGESLOADED = kWmUser + 33;

// Timers (WM_TIMER's wParam, OnShellTimer's switch), each with its period.
inline constexpr unsigned kMinuteTimerId = 10;  // the timed opening, the month's sample, the counts' check
inline constexpr unsigned kMinuteTimerPeriodMs = 60000;
inline constexpr unsigned kUsageTimerId = 12;  // a look at the counters and the budget
inline constexpr unsigned kUsagePeriodMs = 1000;
inline constexpr unsigned kSaveTimerId = 13;  // the history saved, so a kill loses at most this much
inline constexpr unsigned kSavePeriodMs = 5 * 60 * 1000;
// Runs while the tray icon is not added (the taskbar refused it), until it is.
inline constexpr unsigned kTrayRetryTimerId = 14;
inline constexpr unsigned kTrayRetryPeriodMs = 3000;
// Runs while the popup is open: the counters are booked into the history,
// then the popup and an open history window are shown them. Its period is
// the popup's refresh period (app/shellController.cpp checks it).
inline constexpr unsigned kBookTimerId = 15;
inline constexpr unsigned kBookPeriodMs = 500;
// Runs while the range files are read: the tip follows the count.
inline constexpr unsigned kLoadTipTimerId = 16;
inline constexpr unsigned kLoadTipPeriodMs = 500;

// The tray icon's id (NOTIFYICONDATA's uID), the one icon the window adds.
inline constexpr unsigned kTrayIconId = 139;

// A new id goes into its list here as well.
inline constexpr unsigned kMainWindowMessages[] = {
    WM_TRAYNOTIFY,    WM_STATECHANGED,       WM_TRAFFICUNCOUNTED, WM_PAIDTRAFFIC,
    WM_FILTERSERVICE, WM_RECEIVEBUFFERSMALL, WM_RANGESLOADED,
};
inline constexpr unsigned kMainWindowTimers[] = {kMinuteTimerId,    kUsageTimerId, kSaveTimerId,
                                                 kTrayRetryTimerId, kBookTimerId,  kLoadTipTimerId};

template <std::size_t N>
constexpr bool AllDistinct(const unsigned (&ids)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = i + 1; j < N; ++j)
      if (ids[i] == ids[j]) return false;
  return true;
}
// WM_USER up to 0x7FFF is the range a window class keeps for its own messages.
template <std::size_t N>
constexpr bool AllPrivate(const unsigned (&ids)[N]) {
  for (unsigned id : ids)
    if (id < kWmUser || id > 0x7FFF) return false;
  return true;
}
static_assert(AllDistinct(kMainWindowMessages), "two of the main window's messages share a value");
static_assert(AllPrivate(kMainWindowMessages), "a main window message lies outside WM_USER..0x7FFF");
static_assert(AllDistinct(kMainWindowTimers), "two of the main window's timers share an id");
