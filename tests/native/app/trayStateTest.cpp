/*
 * Drives the tray's state through commands and minute ticks and checks both results of each step.
 * ApplyTrayCommand and ApplyMinuteTick change the AppState passed to them and return TrayActions,
 * so a test compares the return value first and the state afterwards. Longer tests reuse one state
 * across calls, which makes the order of their steps significant. CommandOpensInternet and
 * ComputeTrayMenu are checked by their return values alone.
 */
#include "app/trayState.h"

#include <gtest/gtest.h>

#include <vector>

#include "texts/texts.h"

namespace {

struct Expected {
  bool internet;
  bool timed;
  unsigned minutes;
};

// Compares only the three Internet fields. A test that cares about autoRun has to check it
// separately.
void ExpectState(const AppState& s, Expected e) {
  EXPECT_EQ(s.internetEnabled, e.internet);
  EXPECT_EQ(s.timed, e.timed);
  EXPECT_EQ(s.minutesLeft, e.minutes);
}

// Closed is the default AppState, and the two builders below set only what differs from it. They
// therefore rely on the flags starting as false and the minutes as zero.
AppState Closed() { return {}; }
AppState Open() {
  AppState s;
  s.internetEnabled = true;
  return s;
}
// A timed opening is an open state with a countdown, so internetEnabled must be set along with
// timed.
AppState Timed(unsigned m) {
  AppState s;
  s.internetEnabled = true;
  s.timed = true;
  s.minutesLeft = m;
  return s;
}

// One row per transition of the Internet states.
struct CommandCase {
  const char* name;
  AppState from;
  unsigned command;
  Expected to;
  TrayActions actions;
};

TEST(TrayState, CommandsMoveBetweenClosedOpenAndTimed) {
  const TrayActions kSwitch{false, true, false};
  // The first flag separates starting a countdown from extending one. Choosing minutes while
  // closed or open without a limit sets it; adding 15 to a running 3 gives 18 with the flag off,
  // so the minute already under way keeps its phase.
  const TrayActions kRestartAndSwitch{true, true, false};
  const std::vector<CommandCase> cases = {
      {"closed, Internet", Closed(), kCmdInternet, {true, false, 0}, kSwitch},
      {"open, Internet", Open(), kCmdInternet, {false, false, 0}, kSwitch},
      {"timed, Internet cancels", Timed(7), kCmdInternet, {false, false, 0}, kSwitch},
      {"closed, 1 min", Closed(), kCmdOpen1, {true, true, 1}, kRestartAndSwitch},
      {"closed, 5 min", Closed(), kCmdOpen5, {true, true, 5}, kRestartAndSwitch},
      {"open, 30 min", Open(), kCmdOpen30, {true, true, 30}, kRestartAndSwitch},
      {"timed 3, 15 min adds, keeps the phase", Timed(3), kCmdOpen15, {true, true, 18}, kSwitch},
      {"closed, exit", Closed(), kCmdExit, {false, false, 0}, {false, false, true}},
      {"timed, unknown id", Timed(2), 999, {true, true, 2}, {}},
      {"open, nothing chosen", Open(), 0, {true, false, 0}, {}},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The command modifies its argument, so it works on a copy of the const row.
    AppState s = c.from;
    EXPECT_EQ(ApplyTrayCommand(s, c.command), c.actions);
    ExpectState(s, c.to);
  }
}

TEST(TrayState, AutoRunTogglesAndTouchesNothingElse) {
  // Starting from a running countdown makes an accidental change to the Internet fields visible,
  // which a closed state could hide.
  AppState s = Timed(4);
  EXPECT_EQ(ApplyTrayCommand(s, kCmdAutoRun), TrayActions{});
  EXPECT_TRUE(s.autoRun);
  ExpectState(s, {true, true, 4});
  ApplyTrayCommand(s, kCmdAutoRun);
  EXPECT_FALSE(s.autoRun);
}

TEST(TrayState, FiveMinutesCloseOnTheFifthTick) {
  AppState s = Closed();
  ApplyTrayCommand(s, kCmdOpen5);
  // Here left is the count after the tick: 4, 3, 2, 1, with the warning expected only at 1. The
  // condition stops the unsigned counter at 0, before it could wrap. The fifth tick, below the
  // loop, closes the Internet and asks for the switch without a warning.
  for (unsigned left = 4; left >= 1; --left) {
    TrayActions warnAtOneLeft;
    warnAtOneLeft.warnLastMinute = left == 1;
    EXPECT_EQ(ApplyMinuteTick(s), warnAtOneLeft) << left;
    ExpectState(s, {true, true, left});
  }
  EXPECT_EQ(ApplyMinuteTick(s), (TrayActions{false, true, false}));
  ExpectState(s, {false, false, 0});
  // Later ticks change nothing.
  EXPECT_EQ(ApplyMinuteTick(s), TrayActions{});
  ExpectState(s, {false, false, 0});
}

TEST(TrayState, TicksOutsideATimedOpeningChangeNothing) {
  for (AppState s : {Closed(), Open()}) {
    const AppState before = s;
    EXPECT_EQ(ApplyMinuteTick(s), TrayActions{});
    ExpectState(s, {before.internetEnabled, false, 0});
  }
  // "1 мин" while open without limit: the first tick closes, with no warning
  // (the one minute was just chosen).
  AppState s = Open();
  ApplyTrayCommand(s, kCmdOpen1);
  EXPECT_EQ(ApplyMinuteTick(s), (TrayActions{false, true, false, false}));
  EXPECT_FALSE(s.internetEnabled);
}

TEST(TrayState, LastMinuteWarningComesAgainAfterAnExtension) {
  // The first tick goes from 2 to 1 and warns. Adding a minute makes it 2 again, so the next tick
  // must warn a second time; a warning remembered as already given would fail here.
  AppState s = Timed(2);
  EXPECT_TRUE(ApplyMinuteTick(s).warnLastMinute);
  ApplyTrayCommand(s, kCmdOpen1);  // "Добавить" "1 мин": two minutes left
  EXPECT_TRUE(ApplyMinuteTick(s).warnLastMinute) << "the last minute has come again";
  ExpectState(s, {true, true, 1});
  ApplyTrayCommand(s, kCmdOpen5);  // six left
  // From six, the ticks leave 5, 4, 3, 2 and 1, so only the tick with index 4 warns.
  for (int tick = 0; tick < 5; ++tick) EXPECT_EQ(ApplyMinuteTick(s).warnLastMinute, tick == 4) << tick;
  ApplyTrayCommand(s, kCmdInternet);  // cancelled: nothing more to warn about
  EXPECT_FALSE(ApplyMinuteTick(s).warnLastMinute);
}

TEST(TrayState, MenuTextsAndChecks) {
  struct Case {
    const char* name;
    AppState state;
    std::string item;
    bool checked;
    std::string title;
  };
  // The submenu title differs in each of the three states, while the check mark is the same for
  // open and timed. Only a timed state puts the minutes into the item text, and the expected
  // strings are compared byte for byte.
  const std::vector<Case> cases = {
      {"closed", Closed(), texts::kInternet, false, texts::kOpenFor},
      {"open", Open(), texts::kInternet, true, texts::kCloseAfter},
      {"timed 5", Timed(5), "\xC8\xED\xF2\xE5\xF0\xED\xE5\xF2 (5 \xEC\xE8\xED)", true, texts::kAdd},
      // The widest count still fits the 48-byte text.
      {"timed max", Timed(4294967295u), "\xC8\xED\xF2\xE5\xF0\xED\xE5\xF2 (4294967295 \xEC\xE8\xED)", true,
       texts::kAdd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both values are tried in every state to show that the autorun mark and the Internet texts do
    // not affect each other.
    for (bool autoRun : {false, true}) {
      AppState s = c.state;
      s.autoRun = autoRun;
      const TrayMenuTexts menu = ComputeTrayMenu(s);
      EXPECT_EQ(menu.internetItem, c.item);
      EXPECT_EQ(menu.internetChecked, c.checked);
      EXPECT_EQ(menu.submenuTitle, c.title);
      EXPECT_EQ(menu.autoRunChecked, autoRun);
    }
  }
}

// Only a command that opens a closed Internet may need the budget's yes.
TEST(TrayState, CommandsThatOpenTheInternet) {
  // The answer depends on state and command together. kCmdInternet opens from Closed() but closes
  // from Open(), and choosing minutes counts as opening only from Closed(), since otherwise it
  // just sets or extends a limit.
  const struct {
    const char* name;
    AppState from;
    unsigned command;
    bool opens;
  } cases[] = {
      {"Интернет while closed", Closed(), kCmdInternet, true},
      {"5 мин while closed", Closed(), kCmdOpen5, true},
      {"Интернет while open closes", Open(), kCmdInternet, false},
      {"minutes while open: already open", Open(), kCmdOpen1, false},
      {"minutes while timed: already open", Timed(3), kCmdOpen30, false},
      {"Автозапуск", Closed(), kCmdAutoRun, false},
      {"Выход", Closed(), kCmdExit, false},
      {"nothing chosen", Closed(), 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CommandOpensInternet(c.from, c.command), c.opens) << c.name;
  }
}

}  // namespace
