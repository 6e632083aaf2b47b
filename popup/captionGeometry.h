// Where caption buttons sit and how their glyph is placed, from the window's
// styles and the system metrics; portable so the arithmetic is tested natively.
#pragma once
#include <cstdint>

#include "popup/screenGeometry.h"

// The window-style bits the geometry reads, with the platform's values.
namespace caption {
constexpr uint32_t kSysMenu = 0x00080000;        // WS_SYSMENU
constexpr uint32_t kThickFrame = 0x00040000;     // WS_THICKFRAME
constexpr uint32_t kMinimizeBox = 0x00020000;    // WS_MINIMIZEBOX
constexpr uint32_t kMaximizeBox = 0x00010000;    // WS_MAXIMIZEBOX
constexpr uint32_t kExToolWindow = 0x00000080;   // WS_EX_TOOLWINDOW
constexpr uint32_t kExContextHelp = 0x00000400;  // WS_EX_CONTEXTHELP
}  // namespace caption

// The system metrics the geometry needs (SM_CXFRAME and so on).
struct CaptionMetrics {
  int cxFrame = 0;
  int cyFrame = 0;
  int cxDlgFrame = 0;
  int cyDlgFrame = 0;
  int cxSize = 0;
  int cySize = 0;
  int cxSmSize = 0;
  int cySmSize = 0;
};

struct CaptionStyles {
  uint32_t style = 0;
  uint32_t exStyle = 0;
};

// Room at the right of the caption taken by the system buttons and the frame.
int SystemButtonsWidth(CaptionStyles styles, const CaptionMetrics& m);

// Button `index` within `window`; extraWidths holds at least index + 1 entries
// (button 0 is the rightmost).
ScreenRect CaptionButtonRect(ScreenRect window, CaptionStyles styles, const CaptionMetrics& m, const int* extraWidths,
                             int index);

// A press counts 2 pixels above and below the drawn button.
constexpr ScreenRect CaptionHitRect(ScreenRect button) {
  return {button.left, button.top - 2, button.right, button.bottom + 2};
}

// The area inside a button's frame where the glyph goes.
ScreenRect GlyphArea(ScreenRect button, bool pressed);

// A BitBlt of a w x h glyph centred in `area`.
struct GlyphBlit {
  int x = 0, y = 0, width = 0, height = 0;
  int srcX = 0, srcY = 0;
  friend bool operator==(const GlyphBlit&, const GlyphBlit&) = default;
};
GlyphBlit PlaceGlyph(ScreenRect area, int glyphWidth, int glyphHeight);

// The 16-bit halves of a mouse message's lParam, sign-extended.
constexpr ScreenPoint PointFromLParam(uint32_t lParam) {
  return {static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>(lParam >> 16)};
}
constexpr uint32_t LParamFromPoint(ScreenPoint p) {
  return (static_cast<uint32_t>(p.x) & 0xFFFF) | ((static_cast<uint32_t>(p.y) & 0xFFFF) << 16);
}
