/*
 * Places caption buttons by walking left from the window's right edge: first the room taken by the
 * system buttons and the frame, then one step for each button up to the wanted one. A button's
 * rectangle can then be narrowed to its glyph area, in which the bitmap is centred or cropped. It
 * is plain arithmetic on the arguments, with no shared state.
 */
#include "popup/captionGeometry.h"

namespace {

bool Has(uint32_t bits, uint32_t flag) { return (bits & flag) != 0; }

int FrameWidth(CaptionStyles s, const CaptionMetrics& m) {
  return Has(s.style, caption::kThickFrame) ? m.cxFrame : m.cxDlgFrame;
}

int FrameHeight(CaptionStyles s, const CaptionMetrics& m) {
  return Has(s.style, caption::kThickFrame) ? m.cyFrame : m.cyDlgFrame;
}

bool IsToolWindow(CaptionStyles s) { return Has(s.exStyle, caption::kExToolWindow); }

}  // namespace

int SystemButtonsWidth(CaptionStyles s, const CaptionMetrics& m) {
  const bool sysMenu = Has(s.style, caption::kSysMenu);
  if (IsToolWindow(s)) return (sysMenu ? m.cxSmSize : 0) + FrameWidth(s, m);
  int boxes = 0;
  // Either box reserves room for both, so cxSize 18 gives 34; the help button counts only when
  // neither is there.
  if (Has(s.style, caption::kMinimizeBox) || Has(s.style, caption::kMaximizeBox)) {
    boxes = 2 * m.cxSize - 2;
  } else if (Has(s.exStyle, caption::kExContextHelp)) {
    boxes = m.cxSize;
  }
  return (sysMenu ? m.cxSize : 0) + boxes + FrameWidth(s, m);
}

ScreenRect CaptionButtonRect(ScreenRect window, CaptionStyles s, const CaptionMetrics& m, const int* extraWidths,
                             int index) {
  const int bw = IsToolWindow(s) ? m.cxSmSize : m.cxSize;
  const int bh = IsToolWindow(s) ? m.cySmSize : m.cySize;
  int offset = SystemButtonsWidth(s, m);
  // The loop includes `index` itself because offset measures to the button's left edge: with bw
  // 18, no extras and a start of 56, button 1 begins 88 left of the window's right edge.
  for (int j = 0; j <= index; ++j) offset += bw + extraWidths[j] - 2;
  ScreenRect r;
  r.left = window.right - offset;
  r.right = r.left + bw - 2;
  r.top = window.top + FrameHeight(s, m) + 2;
  r.bottom = r.top + bh - 4;
  return r;
}

ScreenRect GlyphArea(ScreenRect b, bool pressed) {
  ScreenRect r{b.left + 2, b.top + 2, b.right - 3, b.bottom - 3};
  if (pressed) {
    r.left += 1;
    r.top += 1;
    r.right += 1;
    r.bottom += 1;
  }
  return r;
}

GlyphBlit PlaceGlyph(ScreenRect area, int w, int h) {
  const int areaWidth = area.right - area.left;
  const int areaHeight = area.bottom - area.top;
  const int dx = (areaWidth - w) / 2;
  const int dy = (areaHeight - h) / 2;
  if (areaWidth > w) return {area.left + dx, area.top + dy, w, h, 0, 0};
  // Too narrow: fill the area with the middle of the glyph.
  return {area.left, area.top, areaWidth, areaHeight, -dx, -dy};
}
