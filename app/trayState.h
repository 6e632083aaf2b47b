// The tray's state machine: the Internet setting, the timed opening and the
// menu it shows. Portable; the shell's controller carries out the actions.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "resources/iconIds.h"
#include "resources/trayIds.h"

// The shell's state; user-interface thread only.
struct AppState {
  bool internetEnabled = false;                 // persisted as "InetEnable"
  bool autoRun = false;                         // persisted as "AutoRun"
  bool timed = false;                           // a timed opening runs
  std::uint32_t minutesLeft = 0;                // minute-timer ticks left while timed
  std::array<unsigned char, 4> internetAddr{};  // "InternetAddr", carried unchanged
  bool internetAddrUnreadable = false;          // stored, but not as 4 bytes: the save leaves it as it is
};

// Command ids of the tray menu (resources/tray.rc).
enum TrayCommandId : unsigned {
  kCmdInternet = IDM_INTERNET,
  kCmdExit = IDM_EXIT,
  kCmdAutoRun = IDM_AUTORUN,
  kCmdBudget = IDM_BUDGET,
  kCmdHistory = IDM_HISTORY,
  kCmdCheck = IDM_CHECK,
  kCmdReloadRanges = IDM_RELOAD_RANGES,
  kCmdOpen1 = IDM_OPEN_1,
  kCmdOpen5 = IDM_OPEN_5,
  kCmdOpen15 = IDM_OPEN_15,
  kCmdOpen30 = IDM_OPEN_30,
};

// What the window side must do after a state change, in field order.
struct TrayActions {
  bool restartMinuteTimer = false;  // SetTimer again, so the minute starts now
  bool switchInternet = false;      // SwitchInternet(internetEnabled)
  bool postClose = false;           // WM_CLOSE to the main window
  bool warnLastMinute = false;      // a timed opening has one minute left: say so
  bool operator==(const TrayActions&) const = default;
};

TrayActions ApplyTrayCommand(AppState& state, unsigned commandId);
TrayActions ApplyMinuteTick(AppState& state);
// Whether carrying out `commandId` would open the Internet, closed now (the
// budget may want the user's yes first).
bool CommandOpensInternet(const AppState& state, unsigned commandId);

// Values are the icons' resource ids.
enum class TrayIcon : int {
  kFilterActive = IDI_FILTER_ACTIVE,
  kInternetOpen = IDI_INTERNET_OPEN,
  kNotBound = IDI_NOT_BOUND,
};
TrayIcon ChooseTrayIcon(bool filterBound, bool internetEnabled);

// Texts (code page 1251) and check marks of the menu for a state.
struct TrayMenuTexts {
  std::string internetItem;  // item 100
  bool internetChecked = false;
  std::string submenuTitle;     // the entry at position 1
  bool autoRunChecked = false;  // item 201
};
TrayMenuTexts ComputeTrayMenu(const AppState& state);
