/*
 * Turns menu commands and minute ticks into changes of AppState and returns the actions that
 * follow from them, calling nothing of the platform. The state changes first, so switchInternet
 * refers to the new internetEnabled. Menu texts and icon are worked out afresh from the state and
 * change nothing.
 */
#include "trayState.h"

#include <charconv>

#include "texts/texts.h"

namespace {

std::uint32_t MinutesOf(unsigned commandId) {
  switch (commandId) {
    case kCmdOpen1: return 1;
    case kCmdOpen5: return 5;
    case kCmdOpen15: return 15;
    case kCmdOpen30: return 30;
    default: return 0;
  }
}

}  // namespace

TrayActions ApplyTrayCommand(AppState& state, unsigned commandId) {
  TrayActions actions;
  if (commandId == kCmdInternet) {
    // A plain switch also ends a countdown, so no later tick reverses the user's choice.
    state.internetEnabled = !state.internetEnabled;
    state.timed = false;
    state.minutesLeft = 0;
    actions.switchInternet = true;
  } else if (std::uint32_t minutes = MinutesOf(commandId)) {
    // Choices add up: 15 chosen with 4 left gives 19.
    state.minutesLeft += minutes;
    // A countdown that already runs keeps the phase of its current minute.
    actions.restartMinuteTimer = !state.timed;
    state.timed = true;
    state.internetEnabled = true;
    actions.switchInternet = true;
  } else if (commandId == kCmdAutoRun) {
    // The Run key follows at the next settings save.
    state.autoRun = !state.autoRun;
  } else if (commandId == kCmdExit) {
    actions.postClose = true;
  }
  return actions;
}

TrayActions ApplyMinuteTick(AppState& state) {
  TrayActions actions;
  if (!state.timed) return actions;
  // The check keeps the unsigned count from wrapping below zero. From 2, one tick gives 1 and the
  // warning; the next gives 0 and closes without one.
  if (state.minutesLeft > 0) --state.minutesLeft;
  if (state.minutesLeft == 0) {
    state.timed = false;
    state.internetEnabled = false;
    actions.switchInternet = true;
  }
  // Only a tick brings the last minute: the user who just chose "1 мин" knows.
  actions.warnLastMinute = state.minutesLeft == 1;
  return actions;
}

bool CommandOpensInternet(const AppState& state, unsigned commandId) {
  // Tried on a copy, so asking changes nothing and the answer follows ApplyTrayCommand's own
  // rules.
  AppState after = state;
  ApplyTrayCommand(after, commandId);
  return !state.internetEnabled && after.internetEnabled;
}

TrayIcon ChooseTrayIcon(bool filterBound, bool internetEnabled) {
  if (!filterBound) return TrayIcon::kNotBound;
  return internetEnabled ? TrayIcon::kInternetOpen : TrayIcon::kFilterActive;
}

TrayMenuTexts ComputeTrayMenu(const AppState& state) {
  TrayMenuTexts menu;
  menu.autoRunChecked = state.autoRun;
  menu.internetChecked = state.internetEnabled;
  if (state.timed) {
    // Ten digits hold the largest 32-bit count, 4294967295; to_chars adds no terminating zero, so
    // the append takes a range.
    char count[10];
    char* end = std::to_chars(count, count + sizeof count, static_cast<unsigned>(state.minutesLeft)).ptr;
    menu.internetItem = texts::kInternetMinutesBefore;
    menu.internetItem.append(count, end).append(texts::kInternetMinutesAfter);
    menu.submenuTitle = texts::kAdd;
  } else {
    menu.internetItem = texts::kInternet;
    menu.submenuTitle = state.internetEnabled ? texts::kCloseAfter : texts::kOpenFor;
  }
  return menu;
}
