/*
 * Checks the arithmetic that places extra caption buttons beside the system's own, puts a glyph on
 * a button face and packs points into message parameters. The width taken by the system buttons is
 * the base: each extra button is set leftwards from there, and the glyph area is then derived from
 * the button's face. Styles and metrics are passed in, so no window is needed.
 */
#include "popup/captionGeometry.h"

#include <gtest/gtest.h>

namespace {

using namespace caption;

// Distinct values so a wrong metric shows in the result.
constexpr CaptionMetrics kMetrics{.cxFrame = 4,
                                  .cyFrame = 5,
                                  .cxDlgFrame = 3,
                                  .cyDlgFrame = 2,
                                  .cxSize = 18,
                                  .cySize = 19,
                                  .cxSmSize = 12,
                                  .cySmSize = 15};

// The sum is the close button, what the other boxes add, and one frame width: 4 with a thick
// frame, else 3. A single minimize or maximize box adds 34, more than one 18 px button. Context
// help adds 18 only where neither box is present.
TEST(CaptionGeometry, SystemButtonsWidthFollowsStyles) {
  struct Row {
    const char* what;
    CaptionStyles styles;
    int width;
  } rows[] = {
      {"tool window with close box", {kSysMenu, kExToolWindow}, 12 + 3},
      {"tool window, thick frame", {kSysMenu | kThickFrame, kExToolWindow}, 12 + 4},
      {"tool window without system menu", {0, kExToolWindow}, 3},
      {"tool window ignores min/max boxes", {kSysMenu | kMinimizeBox, kExToolWindow}, 12 + 3},
      {"normal, close only", {kSysMenu, 0}, 18 + 3},
      {"normal, minimize box", {kSysMenu | kMinimizeBox, 0}, 18 + 34 + 3},
      {"normal, maximize box, thick frame", {kSysMenu | kMaximizeBox | kThickFrame, 0}, 18 + 34 + 4},
      {"normal, context help", {kSysMenu, kExContextHelp}, 18 + 18 + 3},
      {"boxes win over context help", {kSysMenu | kMinimizeBox, kExContextHelp}, 18 + 34 + 3},
      {"normal, no system menu", {0, 0}, 3},
  };
  for (const Row& r : rows) EXPECT_EQ(SystemButtonsWidth(r.styles, kMetrics), r.width) << r.what;
}

// Positions are measured from the window's right edge, and each button's extra width is a gap on
// its right side. The face is 2 px narrower and 4 px lower than the system metric: 12 x 15 becomes
// 10 x 11 in a tool window.
TEST(CaptionGeometry, ButtonsStackLeftwardsWithTheirExtraWidths) {
  const ScreenRect window{100, 50, 300, 150};
  const int extra[] = {0, 5, 1};
  const CaptionStyles tool{kSysMenu, kExToolWindow};
  // Popup-like: right edge SM_CXSMSIZE + SM_CXDLGFRAME left of the window's, top SM_CYDLGFRAME + 2 down.
  EXPECT_EQ(CaptionButtonRect(window, tool, kMetrics, extra, 0), (ScreenRect{300 - 15 - 10, 54, 300 - 15, 54 + 11}));
  EXPECT_EQ(CaptionButtonRect(window, tool, kMetrics, extra, 1),
            (ScreenRect{300 - 15 - 10 - 15, 54, 300 - 15 - 10 - 5, 54 + 11}));  // 5 px gap to button 0
  // Button 1 starts at 260; a gap of 1 and a width of 10 put the left edge of button 2 at 249.
  EXPECT_EQ(CaptionButtonRect(window, tool, kMetrics, extra, 2).left, 300 - 15 - 10 - 15 - 11);

  // Here the system part is 18 + 34 + 4 = 56 wide, and the top is 50 + 5 + 2 = 57 from the thick
  // frame's height.
  const CaptionStyles normal{kSysMenu | kThickFrame | kMinimizeBox, 0};
  EXPECT_EQ(CaptionButtonRect(window, normal, kMetrics, extra, 0), (ScreenRect{300 - 56 - 16, 57, 300 - 56, 57 + 15}));
  EXPECT_EQ(CaptionHitRect({10, 20, 30, 40}), (ScreenRect{10, 18, 30, 42}));
}

TEST(CaptionGeometry, GlyphIsCentredOrCroppedToItsMiddle) {
  // A 14 x 11 button face: the area inside its frame, raised and pushed.
  const ScreenRect face{0, 0, 14, 11};
  EXPECT_EQ(GlyphArea(face, false), (ScreenRect{2, 2, 11, 8}));
  EXPECT_EQ(GlyphArea(face, true), (ScreenRect{3, 3, 12, 9}));

  // The area is 9 x 6, so the glyph moves right by (9 - 6) / 2 = 1 and down by 0. The last two
  // numbers are the offset into the glyph, 0 while it fits.
  EXPECT_EQ(PlaceGlyph({2, 2, 11, 8}, 6, 6), (GlyphBlit{3, 2, 6, 6, 0, 0}));
  EXPECT_EQ(PlaceGlyph({2, 2, 11, 9}, 6, 6), (GlyphBlit{3, 2, 6, 6, 0, 0}));  // (7 - 6) / 2 == 0
  // Area as wide as the glyph or narrower: the whole area shows the glyph's middle.
  EXPECT_EQ(PlaceGlyph({2, 2, 6, 6}, 8, 8), (GlyphBlit{2, 2, 4, 4, 2, 2}));
  EXPECT_EQ(PlaceGlyph({0, 0, 6, 3}, 6, 6), (GlyphBlit{0, 0, 6, 3, 0, 1}));  // -3 / 2 truncates to -1
}

TEST(CaptionGeometry, LParamPointsAreSigned16BitHalves) {
  EXPECT_EQ(PointFromLParam(0x00C80064u), (ScreenPoint{100, 200}));
  EXPECT_EQ(PointFromLParam(0xFFFEFFFFu), (ScreenPoint{-1, -2}));  // left of or above a primary screen
  // Each half must be cut to 16 bits before they are joined: the sign bits of x = -1 would
  // otherwise turn the upper half from 0xFFFE into 0xFFFF, making y -1.
  EXPECT_EQ(LParamFromPoint({-1, -2}), 0xFFFEFFFFu);
  EXPECT_EQ(PointFromLParam(LParamFromPoint({1023, -700})), (ScreenPoint{1023, -700}));
}

}  // namespace
