/*
 * Adds push buttons to a window's caption by subclassing the window. The first install hangs a
 * heap block on the window as a property and swaps in the subclass procedure, which looks the
 * block up on each message and hands what it does not handle to the previous procedure. A press is
 * recognised by a hit test that reports HTBORDER, then followed under mouse capture until the
 * release, which flips the button and sends WM_CAPTIONBUTTON. Painting lets the previous procedure
 * draw the frame first and puts the buttons on top. The block lives until WM_NCDESTROY.
 */
#include "popup/captionButtons.h"

#include "platform/winHandles.h"
#include "popup/captionGeometry.h"
#include "popup/screenGeometryWin32.h"

namespace {

// `pressed` is how the button is drawn now, `toggled` the state it keeps between clicks. They
// differ only while the mouse is held; the release copies `toggled` back into `pressed`. The
// bitmap is just referenced and is not deleted with the block, so it has to outlive the button.
struct CaptionButton {
  int id;
  int extraWidth;
  HBITMAP bitmap;
  BOOL pressed;
  BOOL toggled;
};

// One block per window, shared by all its buttons. `trackedIndex` means something only while
// `tracking` is set, and `prevProc` is the procedure that was in place before the subclass.
struct CaptionButtons {
  CaptionButton buttons[kMaxCaptionButtons];
  int count;
  BOOL tracking;
  WNDPROC prevProc;
  int trackedIndex;
};

// 0x01 + 0x02 + 0x04 + 0x10 + 0x20 = 0x37. The first four keep size, position, z-order and
// activation, which is why RefreshFrame can pass zeros; the last makes the system recalculate the
// frame.
constexpr UINT kRefreshFrameFlags = 0x37;
static_assert(kRefreshFrameFlags == (SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED));
// The portable geometry spells out the style bits it reads.
static_assert(caption::kSysMenu == WS_SYSMENU && caption::kThickFrame == WS_THICKFRAME &&
              caption::kMinimizeBox == WS_MINIMIZEBOX && caption::kMaximizeBox == WS_MAXIMIZEBOX &&
              caption::kExToolWindow == WS_EX_TOOLWINDOW && caption::kExContextHelp == WS_EX_CONTEXTHELP);

// Null before the first install and again once WM_NCDESTROY has removed the property.
CaptionButtons* BlockOf(HWND window) { return static_cast<CaptionButtons*>(GetPropW(window, kCaptionButtonsProp)); }

CaptionMetrics SystemCaptionMetrics() {
  CaptionMetrics m;
  m.cxFrame = GetSystemMetrics(SM_CXFRAME);
  m.cyFrame = GetSystemMetrics(SM_CYFRAME);
  m.cxDlgFrame = GetSystemMetrics(SM_CXDLGFRAME);
  m.cyDlgFrame = GetSystemMetrics(SM_CYDLGFRAME);
  m.cxSize = GetSystemMetrics(SM_CXSIZE);
  m.cySize = GetSystemMetrics(SM_CYSIZE);
  m.cxSmSize = GetSystemMetrics(SM_CXSMSIZE);
  m.cySmSize = GetSystemMetrics(SM_CYSMSIZE);
  return m;
}

// Sizes follow the current styles and metrics, so they are worked out on every use.
ScreenRect ButtonRect(HWND window, const CaptionButtons& block, int index, bool windowRelative) {
  RECT w;
  GetWindowRect(window, &w);
  // A window DC has its origin at the window's corner, so painting needs relative coordinates: a
  // window spanning 200 to 600 becomes 0 to 400. Hit tests and the update region stay in screen
  // coordinates.
  if (windowRelative) OffsetRect(&w, -w.left, -w.top);
  const CaptionStyles styles{static_cast<uint32_t>(GetWindowLongW(window, GWL_STYLE)),
                             static_cast<uint32_t>(GetWindowLongW(window, GWL_EXSTYLE))};
  int extraWidths[kMaxCaptionButtons];
  // Entries after `index` stay uninitialised, so `index` must be below the block's count.
  for (int j = 0; j <= index; ++j) extraWidths[j] = block.buttons[j].extraWidth;
  return CaptionButtonRect(ToScreenRect(w), styles, SystemCaptionMetrics(), extraWidths, index);
}

bool InHitRect(HWND window, const CaptionButtons& block, int index, ScreenPoint p) {
  return RectContains(CaptionHitRect(ButtonRect(window, block, index, false)), p);
}

// Returns the first button whose hit rectangle holds the screen point, or -1 for none.
int HitButton(HWND window, const CaptionButtons& block, ScreenPoint p) {
  for (int i = 0; i < block.count; ++i) {
    if (InHitRect(window, block, i, p)) return i;
  }
  return -1;
}

// Mouse moves and releases under capture carry client coordinates, while the hit rectangles are in
// screen coordinates, as are the non-client messages.
ScreenPoint ClientPointToScreen(HWND window, LPARAM lParam) {
  const ScreenPoint c = PointFromLParam(static_cast<uint32_t>(lParam));
  POINT p{c.x, c.y};
  ClientToScreen(window, &p);
  return ToScreenPoint(p);
}

void RefreshFrame(HWND window) { SetWindowPos(window, nullptr, 0, 0, 0, 0, kRefreshFrameFlags); }

void DrawGlyph(HDC dc, const ScreenRect& area, HBITMAP bitmap) {
  if (!bitmap) return;
  BITMAP info{};
  if (!GetObjectW(bitmap, sizeof info, &info)) return;
  const GlyphBlit blit = PlaceGlyph(area, info.bmWidth, info.bmHeight);
  UniqueMemoryDc memory(CreateCompatibleDC(dc));
  if (!memory) return;
  // The bitmap must be out of the memory DC before that DC is deleted, so the old object is kept
  // and selected back at the end.
  HGDIOBJ old = SelectObject(memory.Get(), bitmap);
  // A monochrome glyph takes the background colour where its bits are set.
  const COLORREF oldBack = SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  BitBlt(dc, blit.x, blit.y, blit.width, blit.height, memory.Get(), blit.srcX, blit.srcY, SRCCOPY);
  SetBkColor(dc, oldBack);
  SelectObject(memory.Get(), old);
}

LRESULT PaintCaptionButtons(HWND window, CaptionButtons& block, WPARAM updateRegion) {
  // Work on a copy: the update region belongs to the system.
  UniqueRegion region(CreateRectRgn(0, 0, 0, 0));
  // A WM_NCPAINT region of 1 stands for the whole window, not for a handle; 0 is treated the same
  // way.
  if (updateRegion == 0 || updateRegion == 1) {
    RECT w;
    GetWindowRect(window, &w);
    SetRectRgn(region.Get(), w.left, w.top, w.right, w.bottom);
  } else {
    CombineRgn(region.Get(), reinterpret_cast<HRGN>(updateRegion), nullptr, RGN_COPY);
  }
  for (int i = 0; i < block.count; ++i) {
    const RECT r = ToRect(ButtonRect(window, block, i, false));
    UniqueRegion button(CreateRectRgnIndirect(&r));
    // With the whole window as the region, XOR cuts the button's rectangle out, so the previous
    // procedure does not paint there and the button does not flicker.
    CombineRgn(region.Get(), region.Get(), button.Get(), RGN_XOR);
  }
  CallWindowProcW(block.prevProc, window, WM_NCPAINT, reinterpret_cast<WPARAM>(region.Get()), 0);

  // Taken after the frame is painted, so the buttons end up on top.
  WindowDc dc(window);
  if (!dc) return 0;
  for (int i = 0; i < block.count; ++i) {
    const CaptionButton& b = block.buttons[i];
    const ScreenRect face = ButtonRect(window, block, i, true);
    RECT r = ToRect(face);
    DrawFrameControl(dc.Get(), &r, DFC_BUTTON, DFCS_BUTTONPUSH | (b.pressed ? DFCS_PUSHED : 0));
    DrawGlyph(dc.Get(), GlyphArea(face, b.pressed != 0), b.bitmap);
  }
  return 0;
}

LRESULT OnHitTest(HWND window, CaptionButtons& block, WPARAM wParam, LPARAM lParam) {
  const LRESULT hit = CallWindowProcW(block.prevProc, window, WM_NCHITTEST, wParam, lParam);
  // Only points the previous procedure calls caption can become buttons. Answering HTBORDER keeps
  // the default handling from starting a window move and marks the press for OnPress.
  if (hit != HTCAPTION) return hit;
  const ScreenPoint p = PointFromLParam(static_cast<uint32_t>(lParam));
  return HitButton(window, block, p) >= 0 ? HTBORDER : hit;
}

LRESULT OnPress(HWND window, CaptionButtons& block, UINT message, WPARAM wParam, LPARAM lParam) {
  // The real border also reports HTBORDER, so the point is tested again; a miss goes on to the
  // previous procedure. A double-click counts as a press too, so two quick clicks toggle twice.
  const int i = wParam == HTBORDER ? HitButton(window, block, PointFromLParam(static_cast<uint32_t>(lParam))) : -1;
  if (i < 0) return CallWindowProcW(block.prevProc, window, message, wParam, lParam);
  block.trackedIndex = i;
  block.buttons[i].pressed = TRUE;
  block.tracking = TRUE;
  // Capture keeps moves and the release coming to this window even when the pointer leaves it.
  SetCapture(window);
  RefreshFrame(window);
  return 0;
}

LRESULT OnFollow(HWND window, CaptionButtons& block, WPARAM wParam, LPARAM lParam) {
  if (!block.tracking) return CallWindowProcW(block.prevProc, window, WM_MOUSEMOVE, wParam, lParam);
  CaptionButton& b = block.buttons[block.trackedIndex];
  const BOOL inside = InHitRect(window, block, block.trackedIndex, ClientPointToScreen(window, lParam));
  // Redraws only when the pointer crosses the button's edge, not on each move.
  if (inside != b.pressed) {
    b.pressed = inside;
    RefreshFrame(window);
  }
  return 0;
}

LRESULT OnRelease(HWND window, CaptionButtons& block, WPARAM wParam, LPARAM lParam) {
  if (!block.tracking) return CallWindowProcW(block.prevProc, window, WM_LBUTTONUP, wParam, lParam);
  const ScreenPoint p = ClientPointToScreen(window, lParam);
  ReleaseCapture();
  const int i = block.trackedIndex;
  // Letting go outside the button cancels the click: `toggled` stays and no message is sent.
  if (InHitRect(window, block, i, p)) {
    CaptionButton& b = block.buttons[i];
    b.toggled = b.toggled == 0 ? TRUE : FALSE;
    SendMessageW(window, WM_CAPTIONBUTTON, static_cast<WPARAM>(b.toggled), static_cast<LPARAM>(LParamFromPoint(p)));
    // The receiver may have destroyed the window, and the block with it.
    if (!IsWindow(window) || BlockOf(window) != &block) return 0;
  }
  // The button rests in its toggled state. From off, a click sets `toggled` to 1, sends 1 and
  // leaves the button drawn down; the next click sends 0 and raises it.
  block.buttons[i].pressed = block.buttons[i].toggled;
  block.tracking = FALSE;
  RefreshFrame(window);
  return 0;
}

LRESULT OnCaptionRedraw(HWND window, CaptionButtons& block, UINT message, WPARAM wParam, LPARAM lParam) {
  // Without WS_VISIBLE the default handling does not paint the caption over the buttons.
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  SetWindowLongW(window, GWL_STYLE, style & ~static_cast<LONG>(WS_VISIBLE));
  const LRESULT result = CallWindowProcW(block.prevProc, window, message, wParam, lParam);
  // The style goes back before the buttons are drawn, since nothing can be painted into a window
  // without WS_VISIBLE.
  SetWindowLongW(window, GWL_STYLE, style);
  PaintCaptionButtons(window, block, 1);
  return result;
}

LRESULT OnNcDestroy(HWND window, CaptionButtons* block, WPARAM wParam, LPARAM lParam) {
  // Read before the block is freed, because the message still has to reach the previous procedure.
  const WNDPROC prev = block->prevProc;
  RemovePropW(window, kCaptionButtonsProp);
  UniqueHeapBlock{block}.Reset();
  return CallWindowProcW(prev, window, WM_NCDESTROY, wParam, lParam);
}

LRESULT CALLBACK CaptionSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CaptionButtons* block = BlockOf(window);
  // A message arriving after the block is gone has no previous procedure to go to, so the default
  // one takes it.
  if (!block) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_NCHITTEST: return OnHitTest(window, *block, wParam, lParam);
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK: return OnPress(window, *block, message, wParam, lParam);
    case WM_MOUSEMOVE: return OnFollow(window, *block, wParam, lParam);
    case WM_LBUTTONUP: return OnRelease(window, *block, wParam, lParam);
    case WM_NCPAINT: return PaintCaptionButtons(window, *block, wParam);
    case WM_NCACTIVATE:
    case WM_SETTEXT: return OnCaptionRedraw(window, *block, message, wParam, lParam);
    case WM_NCDESTROY: return OnNcDestroy(window, block, wParam, lParam);
    default: return CallWindowProcW(block->prevProc, window, message, wParam, lParam);
  }
}

}  // namespace

// Appends a button, subclassing the window on the first call only. Returns FALSE when the block is
// full or cannot be allocated or attached. Nothing is redrawn here, so the button shows at the
// next frame paint.
BOOL InstallCaptionButton(HWND window, int id, int extraWidth, HBITMAP bitmap) {
  CaptionButtons* block = BlockOf(window);
  if (block && block->count >= kMaxCaptionButtons) return FALSE;
  if (!block) {
    UniqueHeapBlock owned(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof *block));
    // If the property cannot be set, `owned` frees the block on return.
    if (!owned || !SetPropW(window, kCaptionButtonsProp, owned.Get())) return FALSE;
    // The window owns it from here; WM_NCDESTROY frees it.
    block = static_cast<CaptionButtons*>(owned.Release());
    block->count = 0;
    block->tracking = FALSE;
    // prevProc is in place before the first message can reach the subclass.
    block->prevProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CaptionSubclassProc));
  }
  block->buttons[block->count] = CaptionButton{id, extraWidth, bitmap, FALSE, FALSE};
  ++block->count;
  return TRUE;
}

RECT CaptionButtonScreenRect(HWND window, int index) {
  const CaptionButtons* block = BlockOf(window);
  // An unknown index or a window without buttons gives an empty rectangle.
  if (!block || index < 0 || index >= block->count) return RECT{0, 0, 0, 0};
  return ToRect(ButtonRect(window, *block, index, false));
}
