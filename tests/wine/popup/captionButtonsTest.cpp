/*
 * Drives caption buttons on real windows and checks their place, hit test, clicks and drawing. A
 * test makes a window, installs a button on it and then sends the mouse messages that Windows
 * would send, so nothing depends on the real cursor. Results come back two ways: the window
 * procedure collects the WM_CAPTIONBUTTON reports in a global list, and LookOf reads pixels back
 * from the window. Sent messages are handled before SendMessageA returns, so a test can check both
 * right after each step. The fixture clears the shared list and flag before each test.
 */
#include "popup/captionButtons.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Report {
  // 1 when the click left the button latched, 0 when it let it out again.
  WPARAM state;
  // Release point in screen coordinates, packed like a mouse message's lParam.
  LPARAM point;
};
std::vector<Report> reports;
// Makes TestWindowProc destroy its window from inside the report; SetUp turns it off so that it
// cannot leak into the next test.
bool destroyOnReport = false;

// The report is stored before the window is destroyed, so it is still counted when destroyOnReport
// is set. Other messages take the default path, which lets the geometry test use DefWindowProcA as
// the window's own answer.
LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CAPTIONBUTTON) {
    reports.push_back({wParam, lParam});
    if (destroyOnReport) DestroyWindow(window);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Empties the queue without waiting, so it returns at once when nothing is pending.
void PumpPending() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

HWND MakeWindow(DWORD style, DWORD exStyle) {
  // The static initialiser registers the class on the first call only; later windows reuse it,
  // since registering the same name again would fail.
  static ATOM cls = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = TestWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = "CaptionButtonsTestWindow";
    return RegisterClassA(&wc);
  }();
  (void)cls;
  // Created visible because LookOf and the painting test read real pixels.
  HWND w = CreateWindowExA(exStyle, "CaptionButtonsTestWindow", "Caption", style | WS_VISIBLE, 200, 150, 300, 160,
                           nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  PumpPending();
  return w;
}

// A 6 x 6 glyph with a dark 2 x 2 centre, like the popup's pin.
HBITMAP MakeGlyph() {
  // CreateBitmap expects each scan line to start on a 16-bit boundary. One WORD per row gives
  // that, with the six pixels in the low byte, which comes first in memory.
  const WORD rows[6] = {0xFC, 0xFC, 0xCC, 0xCC, 0xFC, 0xFC};  // word-aligned rows
  return CreateBitmap(6, 6, 1, 1, rows);
}

POINT Centre(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
LPARAM ScreenLParam(POINT p) { return MAKELPARAM(p.x, p.y); }
// Client messages carry client coordinates, unlike the nonclient ones. The point is a copy, so the
// caller's stays in screen coordinates. A point on the caption gets a negative y here, which
// survives only if the receiver reads the 16-bit halves as signed.
LPARAM ClientLParam(HWND w, POINT screen) {
  ScreenToClient(w, &screen);
  return MAKELPARAM(screen.x, screen.y);
}

// HTBORDER is the hit code that the button's own hit test returns, so this matches what follows a
// real press.
void Press(HWND w, POINT screen, UINT message = WM_NCLBUTTONDOWN) {
  SendMessageA(w, message, HTBORDER, ScreenLParam(screen));
}
// The button holds the capture after a press, and a captured mouse delivers client messages; hence
// WM_LBUTTONUP and not WM_NCLBUTTONUP.
void Release(HWND w, POINT screen) { SendMessageA(w, WM_LBUTTONUP, 0, ClientLParam(w, screen)); }
void Click(HWND w, POINT screen) {
  Press(w, screen);
  Release(w, screen);
}

// What a button looks like on screen: its top-left frame pixel tells raised
// from pushed, and the dark glyph dot's corner tells where the glyph went.
struct Look {
  bool raised;
  POINT dot;  // window-relative; (-1, -1) when no dot is drawn
};

Look LookOf(HWND w, int index) {
  // Repaints the frame at once, so the pixels show the present state. It also means that a LookOf
  // call by itself repairs a damaged frame.
  RedrawWindow(w, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
  RECT window, r = CaptionButtonScreenRect(w, index);
  GetWindowRect(w, &window);
  // GetWindowDC has its origin at the window's top-left corner, so the screen rectangle is shifted
  // to match.
  OffsetRect(&r, -window.left, -window.top);
  HDC dc = GetWindowDC(w);
  Look look{GetPixel(dc, r.left, r.top) == GetSysColor(COLOR_BTNHIGHLIGHT), {-1, -1}};
  // Starts 2 pixels inside the button so that dark frame edges are not taken for the glyph. Going
  // row by row, the first black pixel is the dot's top-left corner; the inner break leaves one row
  // only, so the outer condition ends the search.
  for (int y = r.top + 2; y < r.bottom - 2 && look.dot.x < 0; ++y) {
    for (int x = r.left + 2; x < r.right - 2; ++x) {
      if (GetPixel(dc, x, y) == RGB(0, 0, 0)) {
        // Measured from the button's corner, so looks taken in different states compare directly.
        look.dot = {x - r.left, y - r.top};
        break;
      }
    }
  }
  ReleaseDC(w, dc);
  return look;
}

class CaptionButtonsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reports.clear();
    destroyOnReport = false;
    glyph = MakeGlyph();
  }
  void TearDown() override {
    // A test may already have destroyed the window, hence IsWindow. The window goes before the
    // bitmap, so no button can paint with a deleted glyph.
    if (window && IsWindow(window)) DestroyWindow(window);
    DeleteObject(glyph);
  }
  HWND window = nullptr;
  HBITMAP glyph = nullptr;
};

TEST_F(CaptionButtonsTest, GeometryFollowsTheSystemMetrics) {
  struct Row {
    const char* what;
    DWORD style, exStyle;
    // systemWidth is the distance from the window's right edge to the button's right edge. For the
    // resizable window, with SM_CXSIZE 18 and SM_CXFRAME 4, it is 3 * 18 - 2 + 4 = 56: room for
    // three system buttons and the frame.
    int systemWidth, frameHeight, width, height;
  } rows[] = {
      {"tool window like the popup", WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW,
       GetSystemMetrics(SM_CXSMSIZE) + GetSystemMetrics(SM_CXDLGFRAME), GetSystemMetrics(SM_CYDLGFRAME),
       GetSystemMetrics(SM_CXSMSIZE) - 2, GetSystemMetrics(SM_CYSMSIZE) - 4},
      {"normal resizable window", WS_OVERLAPPEDWINDOW, 0,
       3 * GetSystemMetrics(SM_CXSIZE) - 2 + GetSystemMetrics(SM_CXFRAME), GetSystemMetrics(SM_CYFRAME),
       GetSystemMetrics(SM_CXSIZE) - 2, GetSystemMetrics(SM_CYSIZE) - 4},
  };
  for (const Row& row : rows) {
    HWND w = MakeWindow(row.style, row.exStyle);
    ASSERT_TRUE(InstallCaptionButton(w, 2, 0, glyph)) << row.what;
    RECT win, r = CaptionButtonScreenRect(w, 0);
    GetWindowRect(w, &win);
    EXPECT_EQ(r.right, win.right - row.systemWidth) << row.what;
    EXPECT_EQ(r.top, win.top + row.frameHeight + 2) << row.what;
    EXPECT_EQ(r.right - r.left, row.width) << row.what;
    EXPECT_EQ(r.bottom - r.top, row.height) << row.what;

    // The hit test answers HTBORDER on the button and 2 pixels above and below
    // it only; elsewhere the window's own answer stands.
    struct Probe {
      // Offsets from the button's top-left corner. Right and bottom are exclusive: on a button 14
      // high, dy = 15 is the second row below it and still hits, while dx equal to the width
      // already misses.
      int dx, dy;
      bool onButton;
    } probes[] = {{0, 0, true},
                  {0, -2, true},
                  {0, r.bottom - r.top + 1, true},
                  {-1, 0, false},
                  {0, -3, false},
                  {r.right - r.left - 1, 0, true},
                  {r.right - r.left, 0, false},
                  {-40, 0, false}};
    for (const Probe& p : probes) {
      const LPARAM at = ScreenLParam({r.left + p.dx, r.top + p.dy});
      const LRESULT own = DefWindowProcA(w, WM_NCHITTEST, 0, at);
      // Only a caption answer is turned into HTBORDER (Wine's close box of a
      // tool window already covers the button's rightmost column).
      EXPECT_EQ(SendMessageA(w, WM_NCHITTEST, 0, at), p.onButton && own == HTCAPTION ? HTBORDER : own)
          << row.what << " at +" << p.dx << ",+" << p.dy;
    }
    EXPECT_EQ(SendMessageA(w, WM_NCHITTEST, 0, ScreenLParam(Centre(r))), HTBORDER) << row.what;
    EXPECT_EQ(SendMessageA(w, WM_NCHITTEST, 0, ScreenLParam(Centre(win))), HTCLIENT);
    DestroyWindow(w);
  }
}

TEST_F(CaptionButtonsTest, ClickLatchesAndReportsTheReleasePoint) {
  window = MakeWindow(WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW);
  ASSERT_TRUE(InstallCaptionButton(window, 2, 0, glyph));
  const RECT r = CaptionButtonScreenRect(window, 0);
  const POINT at = Centre(r);
  const Look idle = LookOf(window, 0);
  EXPECT_TRUE(idle.raised);
  ASSERT_GE(idle.dot.x, 0) << "glyph not drawn";

  Press(window, at);
  EXPECT_EQ(GetCapture(), window);
  const Look held = LookOf(window, 0);
  EXPECT_FALSE(held.raised);
  // Compared with the idle look, not with fixed numbers, so the check holds for any button size.
  EXPECT_EQ(held.dot.x, idle.dot.x + 1);  // a pushed glyph moves 1 down and right
  EXPECT_EQ(held.dot.y, idle.dot.y + 1);
  EXPECT_TRUE(reports.empty());  // only the release decides

  Release(window, at);
  EXPECT_EQ(GetCapture(), nullptr);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].state, 1u);
  // The release arrived in client coordinates, yet the report must give the screen point.
  EXPECT_EQ(reports[0].point, ScreenLParam(at));
  EXPECT_FALSE(LookOf(window, 0).raised) << "a latched button stays pushed";

  Click(window, at);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].state, 0u);
  EXPECT_TRUE(LookOf(window, 0).raised);
}

TEST_F(CaptionButtonsTest, OnlyAReleaseInsideCounts) {
  window = MakeWindow(WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW);
  ASSERT_TRUE(InstallCaptionButton(window, 2, 0, glyph));
  const RECT r = CaptionButtonScreenRect(window, 0);
  // justAbove lies outside the drawn button but within its hit area; outside misses both.
  const POINT inside = Centre(r), justAbove{inside.x, r.top - 2}, outside{r.left - 20, inside.y};

  Press(window, inside);
  SendMessageA(window, WM_MOUSEMOVE, 0, ClientLParam(window, outside));
  EXPECT_TRUE(LookOf(window, 0).raised) << "leaving while held draws it raised";
  SendMessageA(window, WM_MOUSEMOVE, 0, ClientLParam(window, inside));
  EXPECT_FALSE(LookOf(window, 0).raised) << "coming back draws it pushed";
  // Letting go outside ends the capture but neither reports nor latches, so the button is raised
  // again below.
  Release(window, outside);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_TRUE(LookOf(window, 0).raised);

  Press(window, justAbove);  // the grown hit rectangle
  Release(window, justAbove);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].state, 1u);

  // Presses not on a button, or not reported as HTBORDER, go to the window as
  // usual (HTCLIENT rather than HTCAPTION: the default would start a drag loop).
  SendMessageA(window, WM_NCLBUTTONDOWN, HTBORDER, ScreenLParam(outside));
  // Right place but wrong hit code; the message before it has the right code but the wrong place.
  // Neither may take the capture, and the release that follows must add no report.
  SendMessageA(window, WM_NCLBUTTONDOWN, HTCLIENT, ScreenLParam(inside));
  EXPECT_NE(GetCapture(), window);
  SendMessageA(window, WM_LBUTTONUP, 0, ClientLParam(window, inside));
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(CaptionButtonsTest, DoubleClickTogglesTwice) {
  window = MakeWindow(WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW);
  ASSERT_TRUE(InstallCaptionButton(window, 2, 0, glyph));
  const POINT at = Centre(CaptionButtonScreenRect(window, 0));
  Press(window, at);
  Release(window, at);
  // Windows sends the second press of a quick pair as a double-click message. If the button
  // ignored it, the second release would report nothing and the button would stay latched.
  Press(window, at, WM_NCLBUTTONDBLCLK);
  Release(window, at);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].state, 1u);
  EXPECT_EQ(reports[1].state, 0u);
}

TEST_F(CaptionButtonsTest, MoreButtonsGoLeftOnOneSubclassUpToEight) {
  window = MakeWindow(WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW);
  ASSERT_TRUE(InstallCaptionButton(window, 2, 0, glyph));
  // The window procedure must be the same after the second install: further buttons share the
  // first one's subclass.
  const LONG_PTR subclass = GetWindowLongPtrA(window, GWLP_WNDPROC);
  ASSERT_TRUE(InstallCaptionButton(window, 7, 4, nullptr));
  EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), subclass);
  const RECT first = CaptionButtonScreenRect(window, 0), second = CaptionButtonScreenRect(window, 1);
  // The third install argument is the gap to the button on the right, 4 pixels here.
  EXPECT_EQ(second.right, first.left - 4);
  EXPECT_EQ(second.top, first.top);

  // Each button reports on its own; the second one has no glyph and draws none.
  Click(window, Centre(second));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_FALSE(LookOf(window, 1).raised);
  EXPECT_EQ(LookOf(window, 1).dot.x, -1);
  EXPECT_TRUE(LookOf(window, 0).raised);

  // Two buttons are in place, so this fills the remaining slots up to the limit.
  for (int i = 2; i < kMaxCaptionButtons; ++i) ASSERT_TRUE(InstallCaptionButton(window, i, 0, nullptr));
  const RECT last = CaptionButtonScreenRect(window, kMaxCaptionButtons - 1);
  // One past the limit is refused. The checks below show that it has no rectangle and that the
  // last button has not moved.
  EXPECT_FALSE(InstallCaptionButton(window, 9, 0, glyph));
  const RECT none = CaptionButtonScreenRect(window, kMaxCaptionButtons);
  EXPECT_TRUE(IsRectEmpty(&none));
  const RECT lastAgain = CaptionButtonScreenRect(window, kMaxCaptionButtons - 1);
  EXPECT_TRUE(EqualRect(&last, &lastAgain));
}

TEST_F(CaptionButtonsTest, NonClientPaintingLeavesTheButtonsDrawn) {
  window = MakeWindow(WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW);
  ASSERT_TRUE(InstallCaptionButton(window, 2, 0, glyph));
  RECT win;
  GetWindowRect(window, &win);
  const RECT button = CaptionButtonScreenRect(window, 0);
  // One pixel inside the button's corner, relative to the window as the window DC needs. The
  // caption probe shares its height but sits near the left edge, away from the button.
  const int probeX = button.left - win.left + 1, probeY = button.top - win.top + 1;
  const int captionX = 30, captionY = probeY;
  const COLORREF red = RGB(255, 0, 0);
  // Paints the whole window red, so a probe that is no longer red proves that the frame was drawn
  // again.
  auto smear = [&] {
    HDC dc = GetWindowDC(window);
    HBRUSH brush = CreateSolidBrush(red);
    RECT all{0, 0, win.right - win.left, win.bottom - win.top};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    ReleaseDC(window, dc);
  };
  auto pixel = [&](int x, int y) {
    HDC dc = GetWindowDC(window);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return c;
  };

  struct Case {
    const char* what;
    void (*paint)(HWND, const RECT&);
  } cases[] = {
      {"region 1", [](HWND w, const RECT&) { SendMessageA(w, WM_NCPAINT, 1, 0); }},
      {"real region",
       [](HWND w, const RECT& screen) {
         HRGN region = CreateRectRgnIndirect(&screen);
         SendMessageA(w, WM_NCPAINT, reinterpret_cast<WPARAM>(region), 0);
         // DeleteObject succeeds only on a valid handle, so this fails if the painting code
         // deleted the region it was lent.
         EXPECT_TRUE(DeleteObject(region)) << "the caller's region must survive";
       }},
      {"caption text change", [](HWND w, const RECT&) { SetWindowTextA(w, "Other"); }},
      {"deactivation", [](HWND w, const RECT&) { SendMessageA(w, WM_NCACTIVATE, FALSE, 0); }},
  };
  for (const Case& c : cases) {
    smear();
    // Without this, a smear that never reached the window would let the checks below pass for
    // nothing.
    ASSERT_EQ(pixel(probeX, probeY), red);
    c.paint(window, win);
    EXPECT_NE(pixel(probeX, probeY), red) << c.what << ": button not drawn";
    EXPECT_NE(pixel(captionX, captionY), red) << c.what << ": caption not drawn";
    // Comes last because LookOf repaints the frame itself and would hide a button that the case
    // had left undrawn.
    EXPECT_GE(LookOf(window, 0).dot.x, 0) << c.what;
  }
}

TEST_F(CaptionButtonsTest, ReceiverMayDestroyTheWindow) {
  window = MakeWindow(WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW);
  ASSERT_TRUE(InstallCaptionButton(window, 2, 0, glyph));
  destroyOnReport = true;
  const POINT at = Centre(CaptionButtonScreenRect(window, 0));
  Press(window, at);
  // The window dies while this message is still being handled, so the handler must finish and
  // return 0 without needing the window again.
  EXPECT_EQ(SendMessageA(window, WM_LBUTTONUP, 0, ClientLParam(window, at)), 0);
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_FALSE(IsWindow(window));
}

}  // namespace
