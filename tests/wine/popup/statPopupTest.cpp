#include "popup/statPopup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "meter/amountFormat.h"
#include "popup/captionButtons.h"
#include "popupTestSupport.h"

namespace {

constexpr WPARAM kHover = 52;
// Cursor positions on a 1024 x 768 screen: the "tray icon" below the default
// corner, and a point away from the icon and from every place a popup goes.
constexpr POINT kRest{1000, 760};
constexpr POINT kAway{500, 330};

const std::string kTitle = "\xd2\xf0\xe0\xf4\xe8\xea";
const std::string kGroup = "\xcf\xf0\xe8\xed\xff\xf2\xee \xe7\xe0 \xf1\xe5\xf1\xf1\xe8\xfe";
const std::string kPaidLabel = "\xcf\xeb\xe0\xf2\xed\xfb\xe9:";
const std::string kFreeLabel = "\xc1\xe5\xf1\xef\xeb\xe0\xf2\xed\xfb\xe9:";

// The figures as the shell would give them: the listener's counters and the month.
PopupFigures g_figures;
PopupFigures TestFigures() { return g_figures; }
DayBytes& Counters() { return g_figures.session; }

class StatPopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCursorPos(kRest.x, kRest.y);
    g_figures = PopupFigures{};
  }
  void TearDown() override {
    if (slot) SendMessageA(slot->Window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(slot, nullptr);
  }

  // What the tray controller does on a mouse-move over its icon.
  void TrayMouseMove() {
    if (!slot) {
      slot = StatPopup::Create(&slot, TestFigures);
      ASSERT_NE(slot, nullptr);
      window = slot->Window();
    }
    slot->KeepAlive();
  }
  void Tick(WPARAM id) { SendMessageA(window, WM_TIMER, id, 0); }
  void OpenShown() {
    TrayMouseMove();
    Tick(kHover);
    ASSERT_TRUE(slot && slot->IsShown());
  }
  void StartFade() {
    SetCursorPos(kAway.x, kAway.y);
    Tick(kHover);
    ASSERT_TRUE(slot && slot->IsFading());
  }
  int AppliedAlpha() const {
    BYTE alpha = 0;
    DWORD flags = 0;
    GetLayeredWindowAttributes(window, nullptr, &alpha, &flags);
    return flags & LWA_ALPHA ? alpha : -1;
  }
  bool Closed() const { return slot == nullptr && !IsWindow(window); }

  StatPopup* slot = nullptr;
  HWND window = nullptr;
};

TEST_F(StatPopupTest, CreatedHiddenWithAmountsFilledAndRatesEmpty) {
  Counters().paid = 5'000'000;
  TrayMouseMove();
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_FALSE(slot->IsShown());
  EXPECT_EQ(WindowText(window), kTitle);
  EXPECT_EQ(ItemText(window, 0), kGroup);
  EXPECT_EQ(ItemText(window, 1), kPaidLabel);
  EXPECT_EQ(ItemText(window, 2), kFreeLabel);
  EXPECT_EQ(ItemText(window, 10), FormatAmount(5'000'000));
  EXPECT_EQ(ItemText(window, 11), "\xed\xe5\xf2");  // nothing free yet
  EXPECT_EQ(ItemText(window, 20), "");
  EXPECT_EQ(ItemText(window, 21), "");
  const LONG ex = GetWindowLongA(window, GWL_EXSTYLE);
  EXPECT_EQ(ex & (WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST), WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
  EXPECT_EQ(AppliedAlpha(), 220);
  EXPECT_NE(GetPropW(window, kCaptionButtonsProp), nullptr) << "no pin button";

  // One refresh later (the shell gives one every half second) the rates
  // appear: bytes per tick doubled to bytes per second.
  Counters().paid += 1500;
  Counters().free = 40'000;
  slot->Refresh();
  EXPECT_EQ(ItemText(window, 10), FormatAmount(5'001'500));
  EXPECT_EQ(ItemText(window, 11), FormatAmount(40'000));
  EXPECT_EQ(ItemText(window, 20), FormatRate(3000));
  EXPECT_EQ(ItemText(window, 21), "") << "the first non-zero reading only sets the reference";
  Counters().free += 100;
  slot->Refresh();
  EXPECT_EQ(ItemText(window, 20), FormatRate(1500));  // mean of 1500 and 0 per tick
  EXPECT_EQ(ItemText(window, 21), FormatRate(200));
}

TEST_F(StatPopupTest, SecondGroupShowsTheMonthAndWhatIsLeftOnlyWithABudget) {
  g_figures.month = {3 * 1024 * 1024, 0, false, 0};
  TrayMouseMove();
  EXPECT_EQ(ItemText(window, 3), "\xcf\xf0\xe8\xed\xff\xf2\xee \xe7\xe0 \xec\xe5\xf1\xff\xf6");  // Принято за месяц
  EXPECT_EQ(ItemText(window, 4), kPaidLabel);
  EXPECT_EQ(ItemText(window, 5), kFreeLabel);
  EXPECT_EQ(ItemText(window, 6), "\xce\xf1\xf2\xe0\xeb\xee\xf1\xfc:");  // Осталось:
  EXPECT_EQ(ItemText(window, 12), "3,000\xcc");
  EXPECT_EQ(ItemText(window, 13), "\xed\xe5\xf2");
  EXPECT_FALSE(GetWindowLongA(GetDlgItem(window, 6), GWL_STYLE) & WS_VISIBLE);
  EXPECT_FALSE(GetWindowLongA(GetDlgItem(window, 14), GWL_STYLE) & WS_VISIBLE);

  // Refreshed with the session's amounts; a budget shows the row.
  g_figures.month = {3 * 1024 * 1024 + 512, 1536, true, 7 * 1024 * 1024};
  slot->Refresh();
  EXPECT_EQ(ItemText(window, 12), FormatAmount(3 * 1024 * 1024 + 512));
  EXPECT_EQ(ItemText(window, 13), "1,500\xca");
  EXPECT_EQ(ItemText(window, 14), "7,000\xcc");
  EXPECT_TRUE(GetWindowLongA(GetDlgItem(window, 6), GWL_STYLE) & WS_VISIBLE);
  EXPECT_TRUE(GetWindowLongA(GetDlgItem(window, 14), GWL_STYLE) & WS_VISIBLE);
  g_figures.month.left = 0;
  slot->Refresh();
  EXPECT_EQ(ItemText(window, 14), "\xed\xe5\xf2") << "used up";
  g_figures.month.budgetSet = false;
  slot->Refresh();
  EXPECT_FALSE(GetWindowLongA(GetDlgItem(window, 14), GWL_STYLE) & WS_VISIBLE);
}

TEST_F(StatPopupTest, CountedShareShowsWhatTheSourceGives) {
  TrayMouseMove();
  EXPECT_EQ(ItemText(window, 7), "\xd3\xf7\xf2\xe5\xed\xee:");  // Учтено:
  EXPECT_EQ(ItemText(window, 15), "\x97") << "nothing to compare yet";
  const struct {
    std::optional<unsigned> share;
    const char* shown;
  } steps[] = {{98, "98%"}, {0, "0%"}, {103, "103%"}, {std::nullopt, "\x97"}};
  for (const auto& step : steps) {
    g_figures.countedShare = step.share;
    slot->Refresh();
    EXPECT_EQ(ItemText(window, 15), step.shown);
  }
}

// Counts WM_SETTEXT on the four value items: an unchanged value is not set
// again (each set redraws the item), a changed one is.
int setTexts = 0;
WNDPROC staticProc = nullptr;
LRESULT CALLBACK CountingStatic(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_SETTEXT) ++setTexts;
  return CallWindowProcW(staticProc, w, m, wp, lp);
}

TEST_F(StatPopupTest, RefreshSetsOnlyTheTextsThatChanged) {
  Counters().paid = 7'000;
  TrayMouseMove();
  for (int id : {10, 11, 20, 21})
    staticProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(GetDlgItem(window, id), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingStatic)));
  struct Step {
    uint64_t paidAdded;
    int sets;  // items set by the tick
  } steps[] = {
      {0, 0},     // nothing moved: no item is touched
      {1000, 2},  // the paid amount and its rate
      {0, 1},     // the rate falls (the mean takes in a zero); the amount stays
  };
  for (const Step& step : steps) {
    Counters().paid += step.paidAdded;
    setTexts = 0;
    slot->Refresh();
    EXPECT_EQ(setTexts, step.sets) << "after adding " << step.paidAdded;
  }
  EXPECT_EQ(ItemText(window, 10), FormatAmount(8'000));
}

// A pinned popup needs no hover tick; unpinning brings it back.
TEST_F(StatPopupTest, PinnedPopupRunsNoHoverTimer) {
  OpenShown();
  SendMessageA(window, WM_CAPTIONBUTTON, 1, 0);
  slot->KeepAlive();  // a tray mouse-move while pinned
  EXPECT_FALSE(KillTimer(window, kHover));
  SendMessageA(window, WM_CAPTIONBUTTON, 0, 0);
  EXPECT_TRUE(KillTimer(window, kHover));
}

TEST_F(StatPopupTest, DialogTemplateHasTheItemsInPlace) {
  TrayMouseMove();
  const LONG style = GetWindowLongA(window, GWL_STYLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_POPUP | WS_VISIBLE), WS_CAPTION | WS_SYSMENU);
  RECT size{0, 0, 85, 100};
  MapDialogRect(window, &size);
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, size.right);
  EXPECT_EQ(client.bottom, size.bottom);

  struct Item {
    int id;
    const char* cls;
    LONG kind, kindMask;
    RECT units;  // x, y, width, height
  } items[] = {
      {0, "Button", BS_GROUPBOX | BS_RIGHT, BS_TYPEMASK | BS_RIGHT, {0, 0, 85, 59}},
      {1, "Static", SS_LEFT, SS_TYPEMASK, {3, 10, 35, 8}},
      {10, "Static", SS_RIGHT, SS_TYPEMASK, {48, 10, 32, 8}},
      {20, "Static", SS_RIGHT, SS_TYPEMASK, {38, 20, 42, 8}},
      {2, "Static", SS_LEFT, SS_TYPEMASK, {3, 30, 45, 8}},
      {11, "Static", SS_RIGHT, SS_TYPEMASK, {48, 30, 32, 8}},
      {21, "Static", SS_RIGHT, SS_TYPEMASK, {38, 40, 42, 8}},
      {7, "Static", SS_LEFT, SS_TYPEMASK, {3, 50, 35, 8}},
      {15, "Static", SS_RIGHT, SS_TYPEMASK, {48, 50, 32, 8}},
      {3, "Button", BS_GROUPBOX | BS_RIGHT, BS_TYPEMASK | BS_RIGHT, {0, 60, 85, 39}},
      {4, "Static", SS_LEFT, SS_TYPEMASK, {3, 70, 35, 8}},
      {12, "Static", SS_RIGHT, SS_TYPEMASK, {48, 70, 32, 8}},
      {5, "Static", SS_LEFT, SS_TYPEMASK, {3, 80, 45, 8}},
      {13, "Static", SS_RIGHT, SS_TYPEMASK, {48, 80, 32, 8}},
      {6, "Static", SS_LEFT, SS_TYPEMASK, {3, 90, 45, 8}},
      {14, "Static", SS_RIGHT, SS_TYPEMASK, {48, 90, 32, 8}},
  };
  HWND previous = nullptr;
  for (const Item& item : items) {
    HWND control = GetDlgItem(window, item.id);
    ASSERT_NE(control, nullptr) << item.id;
    EXPECT_EQ(GetWindow(control, GW_HWNDPREV), previous) << item.id << " out of template order";
    previous = control;
    char cls[32] = {};
    GetClassNameA(control, cls, sizeof cls);
    EXPECT_STRCASEEQ(cls, item.cls) << item.id;
    EXPECT_EQ(GetWindowLongA(control, GWL_STYLE) & item.kindMask, item.kind) << item.id;
    // Position and size are converted from dialog units one by one.
    RECT pixels = item.units, actual;
    MapDialogRect(window, &pixels);
    const RECT expected{pixels.left, pixels.top, pixels.left + pixels.right, pixels.top + pixels.bottom};
    GetWindowRect(control, &actual);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&actual), 2);
    EXPECT_TRUE(EqualRect(&expected, &actual)) << item.id;
  }
}

TEST_F(StatPopupTest, HoverTickShowsOnlyWhenTheCursorStayed) {
  TrayMouseMove();
  Tick(kHover);
  EXPECT_TRUE(slot->IsShown());
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(GetActiveWindow(), window);
  Tick(kHover);  // resting on the icon keeps it
  ASSERT_NE(slot, nullptr);
  EXPECT_FALSE(slot->IsFading());
  SendMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(Closed());

  // Cursor left the icon before the first tick: closed unseen, and the next
  // mouse-move makes a fresh popup.
  TrayMouseMove();
  SetCursorPos(kRest.x - 1, kRest.y);
  Tick(kHover);
  EXPECT_TRUE(Closed());
  TrayMouseMove();
  EXPECT_NE(slot, nullptr);
  EXPECT_FALSE(slot->IsShown());
}

TEST_F(StatPopupTest, ShowNowPostsTheHoverTickOnce) {
  TrayMouseMove();
  KillTimer(window, kHover);  // only the posted tick may show it
  slot->ShowNow();
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(msg.wParam, kHover);
  EXPECT_FALSE(slot->IsShown()) << "posted, not sent";
  DispatchMessageA(&msg);
  EXPECT_TRUE(slot->IsShown());
  slot->ShowNow();
  KillTimer(window, kHover);
  EXPECT_FALSE(PeekMessageA(&msg, window, WM_TIMER, WM_TIMER, PM_NOREMOVE)) << "shown: nothing to do";
}

TEST_F(StatPopupTest, FadeRunsTwentyOneStepsAndClosesOnTheTwentySecond) {
  OpenShown();
  StartFade();
  EXPECT_EQ(AppliedAlpha(), 220) << "starting a fade changes no opacity";
  for (int expected = 210; expected >= 10; expected -= 10) {
    Tick(kHover);
    ASSERT_NE(slot, nullptr) << "closed early at " << expected;
    EXPECT_EQ(AppliedAlpha(), expected);
    EXPECT_EQ(slot->Alpha(), expected);
  }
  Tick(kHover);
  EXPECT_TRUE(Closed());
}

TEST_F(StatPopupTest, FadeIsCancelledByActivityOnTheIconOrThePopup) {
  struct Way {
    const char* what;
    void (*cancel)(StatPopup*, HWND);
  } ways[] = {
      {"tray mouse-move", [](StatPopup* p, HWND) { p->KeepAlive(); }},
      {"mouse over the client area", [](StatPopup*, HWND w) { SendMessageA(w, WM_MOUSEMOVE, 0, 0); }},
      {"mouse over the caption", [](StatPopup*, HWND w) { SendMessageA(w, WM_NCMOUSEMOVE, HTCAPTION, 0); }},
      {"dragging",
       [](StatPopup*, HWND w) {
         RECT r;
         GetWindowRect(w, &r);
         SendMessageA(w, WM_MOVING, 0, reinterpret_cast<LPARAM>(&r));
       }},
  };
  OpenShown();
  for (const Way& way : ways) {
    StartFade();
    Tick(kHover);
    Tick(kHover);
    ASSERT_EQ(AppliedAlpha(), 200) << way.what;
    SetCursorPos(kRest.x, kRest.y);
    way.cancel(slot, window);
    EXPECT_FALSE(slot->IsFading()) << way.what;
    EXPECT_EQ(AppliedAlpha(), 220) << way.what;
    Tick(kHover);  // the cursor now rests at the new anchor
    EXPECT_FALSE(slot->IsFading()) << way.what;
    EXPECT_EQ(AppliedAlpha(), 220) << way.what;
  }
  // Outside a fade these leave everything as it is.
  SendMessageA(window, WM_MOUSEMOVE, 0, 0);
  EXPECT_TRUE(slot->IsShown());
  EXPECT_FALSE(slot->IsFading());
}

TEST_F(StatPopupTest, DeactivationAndClientClicksEndAnUnpinnedPopup) {
  // Deactivation of a hidden popup does nothing; of a shown one starts the fade.
  TrayMouseMove();
  SendMessageA(window, WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_FALSE(slot->IsFading());
  Tick(kHover);
  SendMessageA(window, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_FALSE(slot->IsFading());
  SendMessageA(window, WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_TRUE(slot->IsFading());
  Tick(kHover);
  EXPECT_EQ(AppliedAlpha(), 210);
  slot->KeepAlive();

  for (UINT click : {WM_LBUTTONDOWN, WM_RBUTTONDOWN}) {
    if (!slot) OpenShown();
    SendMessageA(window, click, MK_LBUTTON, MAKELPARAM(10, 10));
    EXPECT_TRUE(Closed()) << click;
  }
  // A right click on the caption opens no system menu and keeps the popup.
  OpenShown();
  EXPECT_EQ(SendMessageA(window, WM_NCRBUTTONDOWN, HTCAPTION, 0), 0);
  EXPECT_EQ(SendMessageA(window, WM_NCRBUTTONUP, HTCAPTION, 0), 0);
  EXPECT_NE(slot, nullptr);
}

TEST_F(StatPopupTest, PinnedPopupOutlivesEverythingButItsCloseBox) {
  OpenShown();
  StartFade();
  Tick(kHover);
  // Pin with a real press and release on the caption button.
  const RECT pin = CaptionButtonScreenRect(window, 0);
  POINT at{(pin.left + pin.right) / 2, (pin.top + pin.bottom) / 2};
  EXPECT_EQ(SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)), HTBORDER);
  SendMessageA(window, WM_NCLBUTTONDOWN, HTBORDER, MAKELPARAM(at.x, at.y));
  POINT client = at;
  ScreenToClient(window, &client);
  SendMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(client.x, client.y));
  ASSERT_TRUE(slot->IsPinned());
  EXPECT_FALSE(slot->IsFading()) << "pinning cancels the running fade";
  EXPECT_EQ(AppliedAlpha(), 220);

  SetCursorPos(kAway.x, kAway.y);
  SendMessageA(window, WM_ACTIVATE, WA_INACTIVE, 0);
  Tick(kHover);
  Tick(kHover);
  SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  SendMessageA(window, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 10));
  ASSERT_NE(slot, nullptr);
  EXPECT_FALSE(slot->IsFading());
  EXPECT_EQ(AppliedAlpha(), 220);

  // Unpinning alone does not close it; the next hover tick away starts the fade.
  SendMessageA(window, WM_CAPTIONBUTTON, 0, 0);
  EXPECT_FALSE(slot->IsPinned());
  SetCursorPos(kAway.x + 5, kAway.y);
  EXPECT_FALSE(slot->IsFading());
  Tick(kHover);
  EXPECT_TRUE(slot->IsFading());

  // The close box (SC_CLOSE, which becomes WM_CLOSE) closes even a pinned popup.
  SendMessageA(window, WM_CAPTIONBUTTON, 1, 0);
  EXPECT_TRUE(slot->IsPinned());
  SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(Closed());
}

TEST_F(StatPopupTest, NextPopupOpensWhereTheLastOneClosed) {
  TrayMouseMove();
  RECT first;
  GetWindowRect(window, &first);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoA(MonitorFromPoint(kRest, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& area = monitor.rcWork;
  const POINT defaultCorner{area.right - (first.right - first.left) - 5, area.bottom - (first.bottom - first.top) - 5};
  EXPECT_EQ(first.left, defaultCorner.x);
  EXPECT_EQ(first.top, defaultCorner.y);
  struct Step {
    POINT closedAt;
    POINT nextAt;
  } steps[] = {
      {{-1, 200}, defaultCorner},  // x = -1 reads as "nothing remembered"
      {{50, 60}, {50, 60}},
      {{300, -1}, {300, area.top}},      // pulled back inside the work area
      {{-3000, 100}, {area.left, 100}},  // off every screen
  };
  for (const Step& s : steps) {
    SetWindowPos(window, nullptr, s.closedAt.x, s.closedAt.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SendMessageA(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(Closed());
    EXPECT_EQ(StatPopupRememberedPos().x, s.closedAt.x);
    EXPECT_EQ(StatPopupRememberedPos().y, s.closedAt.y);
    TrayMouseMove();
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_EQ(r.left, s.nextAt.x) << s.closedAt.x << "," << s.closedAt.y;
    EXPECT_EQ(r.top, s.nextAt.y) << s.closedAt.x << "," << s.closedAt.y;
  }
}

// Screenshots for the eye, kept under the build's artifacts folder: shown with
// a few megabytes and a rate, pinned, and in mid-fade.
class PopupScreenshots : public StatPopupTest {
 protected:
  void Shoot(const char* name) {
    const std::string png = artifacts + "/" + name;
    const std::string windowsPng = "Z:" + png;
    DeleteFileA(windowsPng.c_str());
    // import writes in place; the script renames the finished file, and the
    // test waits for that name (Wine gives no handle to wait on a Unix process).
    const std::string script = artifacts + "/shoot.sh";
    if (FILE* f = std::fopen(("Z:" + script).c_str(), "wb")) {
      std::fputs("#!/bin/sh\nimport -window root \"png:$1.part\" && mv \"$1.part\" \"$1\"\n", f);
      std::fclose(f);
    }
    std::string command = "Z:\\usr\\bin\\sh " + script + " " + png;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    if (pi.hProcess) CloseHandle(pi.hProcess);
    if (pi.hThread) CloseHandle(pi.hThread);
    for (int i = 0; i < 400 && GetFileAttributesA(windowsPng.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) {
      PumpAllButTimers();
      Sleep(25);
    }
    EXPECT_NE(GetFileAttributesA(windowsPng.c_str()), INVALID_FILE_ATTRIBUTES) << png;
  }
  // Keeps painting, but holds back the popup's timers so its state stays put.
  static void PumpAllButTimers() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, WM_TIMER - 1, PM_REMOVE) ||
           PeekMessageA(&msg, nullptr, WM_TIMER + 1, 0xFFFF, PM_REMOVE)) {
      DispatchMessageA(&msg);
    }
  }
  void Settle() {
    for (int i = 0; i < 20; ++i) {
      PumpAllButTimers();
      Sleep(10);
    }
  }
  void ClickPin() {
    const RECT pin = CaptionButtonScreenRect(window, 0);
    POINT at{(pin.left + pin.right) / 2, (pin.top + pin.bottom) / 2};
    SendMessageA(window, WM_NCLBUTTONDOWN, HTBORDER, MAKELPARAM(at.x, at.y));
    ScreenToClient(window, &at);
    SendMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
  }
  std::string artifacts;
};

TEST_F(PopupScreenshots, ShownPinnedAndFading) {
  const char* dir = std::getenv("LUMVEX_ARTIFACTS");
  if (!dir || !*dir) GTEST_SKIP() << "LUMVEX_ARTIFACTS not set";
  artifacts = dir;
  CreateDirectoryA(("Z:" + artifacts).c_str(), nullptr);

  Counters().paid = 3'456'789;
  Counters().free = 12'345'678;
  TrayMouseMove();
  for (int i = 0; i < 4; ++i) {
    Counters().paid += 18'000 + 1'000 * i;
    Counters().free += 250'000;
    slot->Refresh();
  }
  Tick(kHover);
  ASSERT_TRUE(slot->IsShown());
  Settle();
  Shoot("popup-shown.png");

  ClickPin();
  ASSERT_TRUE(slot->IsPinned());
  Settle();
  Shoot("popup-pinned.png");

  ClickPin();
  ASSERT_FALSE(slot->IsPinned());
  StartFade();
  for (int i = 0; i < 10; ++i) Tick(kHover);
  // Xvfb has no compositor, so the shot cannot show the opacity itself.
  ASSERT_EQ(AppliedAlpha(), 120);
  Settle();
  Shoot("popup-fading.png");
}

}  // namespace
