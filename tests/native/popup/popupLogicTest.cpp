/*
 * Checks the popup's decisions as plain functions of its flags, opacity and cursor, with no window
 * or timer. A hover tick returns an action and the next opacity, and the caller must hand that
 * opacity back on the next tick for a fade to advance. Separate rules say what losing activation
 * and a click in the client area do.
 */
#include "popup/popupLogic.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The right edge is outside: x = 249 is still in the window, x = 250 is not.
constexpr ScreenRect kWindow{100, 100, 250, 190};
constexpr ScreenPoint kAnchor{700, 590};  // on the tray icon, outside the window

struct HoverCase {
  const char* what;
  PopupFlags flags;
  int16_t alpha;
  ScreenPoint cursor;
  HoverAction action;
  int16_t alphaAfter;
};

// A hidden popup opens only if the cursor is still exactly on the anchor. A shown one stays while
// the cursor is on the anchor or in the window, or while it is pinned. Once fading, the cursor no
// longer matters: opacity drops by 10 a tick, going from 20 to a visible 10, but from 15 or 10
// straight to closing.
TEST(PopupHoverTick, DecidesFromStateAndCursor) {
  const HoverCase cases[] = {
      {"hidden, cursor rested", {false, false, false}, 220, kAnchor, HoverAction::kShow, 220},
      {"hidden, moved by x only", {false, false, false}, 220, {701, 590}, HoverAction::kClose, 220},
      {"hidden, moved by y only", {false, false, false}, 220, {700, 589}, HoverAction::kClose, 220},
      {"hidden, moved onto where the window will be", {false, false, false}, 220, {120, 120}, HoverAction::kClose, 220},
      {"shown, cursor rests on the icon", {true, false, false}, 220, kAnchor, HoverAction::kNone, 220},
      {"shown, left both", {true, false, false}, 220, {400, 400}, HoverAction::kStartFade, 220},
      {"shown, moved over the window", {true, false, false}, 220, {120, 120}, HoverAction::kNone, 220},
      {"shown, on the right edge counts as outside",
       {true, false, false},
       220,
       {250, 120},
       HoverAction::kStartFade,
       220},
      {"shown, on the left edge counts as inside", {true, false, false}, 220, {100, 120}, HoverAction::kNone, 220},
      {"pinned, left both", {true, false, true}, 220, {400, 400}, HoverAction::kNone, 220},
      {"fading, first step", {true, true, false}, 220, {400, 400}, HoverAction::kFadeStep, 210},
      {"fading goes on even over the window", {true, true, false}, 120, {120, 120}, HoverAction::kFadeStep, 110},
      {"fading, last visible step", {true, true, false}, 20, {400, 400}, HoverAction::kFadeStep, 10},
      {"fading runs out", {true, true, false}, 10, {400, 400}, HoverAction::kClose, 0},
      {"fading below the step closes", {true, true, false}, 15, kAnchor, HoverAction::kClose, 5},
  };
  for (const HoverCase& c : cases) {
    const HoverDecision d = DecideHoverTick(c.flags, c.alpha, kAnchor, c.cursor, kWindow);
    EXPECT_EQ(d.action, c.action) << c.what;
    EXPECT_EQ(d.alpha, c.alphaAfter) << c.what;
  }
}

TEST(PopupHoverTick, FadeTakesTwentyOneStepsAndClosesOnTheTwentySecond) {
  // The only state carried from tick to tick; the flags and the cursor stay the same throughout
  // the loop.
  int16_t alpha = kShownAlpha;
  std::vector<int> applied;
  int ticks = 0;
  for (;;) {
    ++ticks;
    const HoverDecision d = DecideHoverTick({true, true, false}, alpha, kAnchor, {0, 0}, kWindow);
    // Leaves before the value is stored, so the closing tick counts in ticks but not in applied.
    if (d.action == HoverAction::kClose) break;
    ASSERT_EQ(d.action, HoverAction::kFadeStep);
    alpha = d.alpha;
    applied.push_back(alpha);
    // Ends the test if the opacity ever stops falling, instead of looping for good.
    ASSERT_LT(ticks, 100);
  }
  ASSERT_EQ(applied.size(), 21u);
  // Runs from 210 at index 0 to 210 - 200 = 10 at index 20.
  for (size_t i = 0; i < applied.size(); ++i) EXPECT_EQ(applied[i], 210 - 10 * int(i));
  EXPECT_EQ(ticks, 22);
}

// The two rules differ only for a hidden popup: a click closes it, though there is nothing to
// fade.
TEST(PopupRules, DeactivationAndClientClicks) {
  struct Row {
    PopupFlags flags;
    bool deactivationFades;
    bool clickCloses;
  } rows[] = {
      {{false, false, false}, false, true},  // hidden: nothing to fade yet
      {{true, false, false}, true, true},   {{true, true, false}, true, true},
      {{true, false, true}, false, false},  // pinned ignores both
      {{true, true, true}, false, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(DeactivationStartsFade(r.flags), r.deactivationFades)
        << r.flags.shown << r.flags.fading << r.flags.pinned;
    EXPECT_EQ(ClientClickCloses(r.flags), r.clickCloses) << r.flags.shown << r.flags.fading << r.flags.pinned;
  }
}

}  // namespace
