/*
 * Checks where the popup opens: at a default place in a corner of the work area, or at the place
 * remembered from before, moved as little as needed to be whole. The default follows from
 * comparing monitor and work area, since the side missing from the work area is where the taskbar
 * is.
 */
#include "popup/popupPlacement.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t kWidth = 155;
constexpr int32_t kHeight = 103;
// An x of -1 alone means that nothing is remembered; -2 is a real position and is moved to the
// edge.
constexpr ScreenPoint kNone{-1, -1};
constexpr ScreenRect kScreen{0, 0, 1024, 768};

// The default keeps 5 px from the edges: with the taskbar at the bottom, 1024 - 155 - 5 = 864 and
// 728 - 103 - 5 = 620. In an area too small for the popup the top left corner wins, so its start
// stays visible.
TEST(PopupPlacement, DefaultSitsWholeBesideTheTaskbarWhereverItIs) {
  struct Row {
    const char* name;
    ScreenRect monitor;
    ScreenRect workArea;
    ScreenPoint expected;
  } rows[] = {
      {"bottom", kScreen, {0, 0, 1024, 728}, {1024 - kWidth - 5, 728 - kHeight - 5}},
      {"top", kScreen, {0, 40, 1024, 768}, {1024 - kWidth - 5, 40 + 5}},
      {"left", kScreen, {60, 0, 1024, 768}, {60 + 5, 768 - kHeight - 5}},
      {"right", kScreen, {0, 0, 964, 768}, {964 - kWidth - 5, 768 - kHeight - 5}},
      {"none", kScreen, kScreen, {1024 - kWidth - 5, 768 - kHeight - 5}},
      // A second monitor left of the primary one, its taskbar at the bottom.
      {"other monitor", {-1280, -200, 0, 824}, {-1280, -200, 0, 784}, {-kWidth - 5, 784 - kHeight - 5}},
      {"area smaller than the popup", kScreen, {0, 0, 100, 80}, {0, 0}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(PopupPosition(kNone, r.monitor, r.workArea, kWidth, kHeight), r.expected) << r.name;
  }
}

// No margin applies here. The largest place is 1024 - 155 = 869 and 728 - 103 = 625, so {1000,
// 700} is pulled back to that corner, each axis on its own.
TEST(PopupPlacement, RememberedPlaceIsKeptWholeInsideTheWorkArea) {
  constexpr ScreenRect kArea{0, 0, 1024, 728};
  struct Row {
    ScreenPoint remembered;
    ScreenPoint expected;
  } rows[] = {
      {{300, 200}, {300, 200}},
      {{0, 0}, {0, 0}},
      {{1024 - kWidth, 728 - kHeight}, {1024 - kWidth, 728 - kHeight}},
      {{-3000, 100}, {0, 100}},  // the monitor it was on is gone
      {{-2, 40}, {0, 40}},
      {{300, -1}, {300, 0}},  // only x marks "nothing remembered"
      {{1000, 700}, {1024 - kWidth, 728 - kHeight}},
      {{5000, -4000}, {1024 - kWidth, 0}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(PopupPosition(r.remembered, kScreen, kArea, kWidth, kHeight), r.expected)
        << r.remembered.x << "," << r.remembered.y;
  }
  EXPECT_EQ(PopupPosition({-1, 300}, kScreen, kArea, kWidth, kHeight),
            PopupPosition(kNone, kScreen, kArea, kWidth, kHeight));
}

}  // namespace
