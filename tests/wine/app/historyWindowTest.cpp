// The history window with the real window manager, registry and fonts; its
// months come from a fake source, and from the usage subsystem where the
// shell opens it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/historyWindow.h"
#include "app/mainWindow.h"
#include "app/savedFile.h"
#include "app/settingsCodec.h"
#include "app/shellController.h"
#include "app/trayController.h"
#include "app/windowPlace.h"
#include "fakeShell.h"
#include "platform/registry.h"
#include "texts/texts.h"
#include "usage/historyTexts.h"

namespace {

constexpr std::uint64_t kMB = 1024 * 1024;

// Months as the source last gave them, and every request it had.
struct FakeMonths {
  std::vector<int> asked;
  std::uint64_t extraToday = 0;  // grows what this month's today has
};
FakeMonths g_months;

// Passed to the window as its source, and also called directly by tests for expected values, so
// either kind of call adds to `asked`; a test must read that list before its own call. Months
// count back from March 2026: monthsBack 3 gives December 2025.
HistoryMonth FakeMonth(int monthsBack) {
  g_months.asked.push_back(monthsBack);
  HistoryMonth month;
  month.first = AddMonths({2026, 3, 1}, -monthsBack);
  month.days.resize(DaysInMonth(month.first.year, month.first.month));
  // Adding i makes the first figure differ for every day, although the remainders repeat after 15
  // days. For i = 7 the pair is 1 MB + 7 bytes and 2 MB.
  for (std::size_t i = 0; i < month.days.size(); ++i) month.days[i] = {(i % 3) * kMB + i, (i % 5) * kMB};
  month.budget = 300 * kMB;
  // Only the newest month has a today. Its index counts from zero, so 29 is the 30th of March, and
  // extraToday grows that day alone.
  if (monthsBack == 0) {
    month.today = 29;
    month.days[29].paid += g_months.extraToday;
  }
  return month;
}

// Converted to code page 1251 so that it compares directly with the program's texts and formatted
// lines. Without an open window the result is empty.
std::string Item(int id) {
  wchar_t text[512] = {};
  GetDlgItemTextW(HistoryWindow(), id, text, 512);
  return Cp1251FromWide(text);
}

// Walks the top-level windows by class, each search going on after the last find, so it also sees
// a second window that HistoryWindow() would not report.
std::vector<HWND> HistoryWindows() {
  std::vector<HWND> found;
  for (HWND w = FindWindowExW(nullptr, nullptr, kHistoryWindowClass, nullptr); w;
       w = FindWindowExW(nullptr, w, kHistoryWindowClass, nullptr))
    found.push_back(w);
  return found;
}

// LOGFONT gives a character height as a negative number and a cell height as a positive one, so
// the sign is dropped. A control without a font of its own gives 0, which the caller has to rule
// out.
LONG FontHeight(HWND control) {
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
  return font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
}

// Empty when the key or the value is missing, or when the value is longer than the 32-byte buffer,
// since the query then fails. After a successful query `size` holds the stored length, and only
// those bytes are decoded.
std::optional<WindowPlace> StoredPlace() {
  HKEY key;
  if (RegOpenKeyA(HKEY_CURRENT_USER, kSettingsKey, &key) != ERROR_SUCCESS) return std::nullopt;
  unsigned char buffer[32];
  DWORD type = 0, size = sizeof buffer;
  const LONG rc = RegQueryValueExA(key, kHistoryPlaceValue, nullptr, &type, buffer, &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return std::nullopt;
  return DecodePlace(type, std::vector<unsigned char>(buffer, buffer + size));
}

void StorePlace(const WindowPlace& place) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, kSettingsKey, &key), ERROR_SUCCESS);
  const std::vector<unsigned char> data = EncodePlace(place);
  RegSetValueExA(key, kHistoryPlaceValue, 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
  RegCloseKey(key);
}

// Every test begins without the settings key and with no requests recorded, so the window opens at
// its default place and the counts start from zero.
class HistoryWindowTest : public ::testing::Test {
 protected:
  FakeShellInstalled fakeShell;
  void SetUp() override {
    DeleteSettingsKey();
    g_months = FakeMonths{};
  }
  void TearDown() override {
    // The window goes before the key is deleted: its destruction stores its place, which would
    // otherwise be left for the next test. Tests that closed it themselves have nothing to destroy
    // here.
    if (HistoryWindow()) DestroyWindow(HistoryWindow());
    Pump();
    DeleteSettingsKey();
  }
  // Empties the queue without waiting, so it returns at once when nothing is pending. A timer that
  // is not yet due does not hold it up.
  static void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  void Open() {
    ASSERT_TRUE(OpenHistoryWindow(nullptr, FakeMonth));
    ASSERT_NE(HistoryWindow(), nullptr);
    UpdateWindow(HistoryWindow());  // painted once: the chart's place is known
  }
  // Sent, not posted: the button's work is finished when this returns.
  static void Click(int id) { SendMessageW(GetDlgItem(HistoryWindow(), id), BM_CLICK, 0, 0); }
  // Goes straight to the window whatever has the focus, which is why the paging test checks the
  // focus separately.
  static void Key(WPARAM key) { SendMessageW(HistoryWindow(), WM_KEYDOWN, key, 0); }
  static bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(HistoryWindow(), id)) != FALSE; }
};

TEST_F(HistoryWindowTest, OneAtATimeTitledAndGoneWhenClosed) {
  Open();
  HWND first = HistoryWindow();
  // A second open succeeds and keeps the existing window, which the handle and the list by class
  // both confirm.
  EXPECT_TRUE(OpenHistoryWindow(nullptr, FakeMonth));
  EXPECT_EQ(HistoryWindow(), first);
  EXPECT_EQ(HistoryWindows(), std::vector<HWND>{first});
  wchar_t title[64] = {};
  GetWindowTextW(first, title, 64);
  EXPECT_EQ(Cp1251FromWide(title), texts::kHistoryTitle);
  EXPECT_TRUE(IsWindowVisible(first));
  EXPECT_TRUE(GetWindowLongW(first, GWL_STYLE) & WS_THICKFRAME) << "resizable";
  SendMessageW(first, WM_CLOSE, 0, 0);
  EXPECT_EQ(HistoryWindow(), nullptr);
  EXPECT_TRUE(HistoryWindows().empty());
  // Closed, it does nothing when told of new figures, and costs no timer.
  const std::size_t asked = g_months.asked.size();
  HistoryFiguresMayHaveChanged();
  Pump();
  EXPECT_EQ(g_months.asked.size(), asked);
}

TEST_F(HistoryWindowTest, ShowsTheMonthAndPagesBackOverTheKeptMonths) {
  Open();
  // Equals what the window was given, because extraToday is still 0 and the fake's figures depend
  // on nothing else.
  const HistoryMonth march = FakeMonth(0);
  EXPECT_EQ(Item(kHistoryHeadingId), MonthHeading(march));
  EXPECT_EQ(Item(kHistoryTotalsId), TotalsLine(MonthSum(march)));
  EXPECT_EQ(Item(kHistoryBudgetId), BudgetLine(BudgetOfMonth(march)));
  EXPECT_EQ(Item(kHistoryDayId), texts::kDayHint);
  EXPECT_FALSE(Enabled(kHistoryLaterId)) << "no month after this one";
  EXPECT_TRUE(Enabled(kHistoryEarlierId));

  Click(kHistoryEarlierId);
  // Has to come before the next FakeMonth call, which would add a request of its own at the back.
  EXPECT_EQ(g_months.asked.back(), 1);
  EXPECT_EQ(Item(kHistoryHeadingId), MonthHeading(FakeMonth(1)));
  EXPECT_TRUE(Enabled(kHistoryLaterId));
  EXPECT_EQ(GetFocus(), HistoryWindow()) << "the keys page on after a click";
  // Both keys go one month back, so with the click before them the window is three months back.
  Key(VK_LEFT);
  Key(VK_PRIOR);
  EXPECT_EQ(Item(kHistoryHeadingId), MonthHeading(FakeMonth(3)));
  // More presses than there are months to show: from 3 back they would reach 23 back if paging did
  // not stop at kKeptMonthsBefore.
  for (int i = 0; i < 20; ++i) Key(VK_LEFT);
  EXPECT_EQ(Item(kHistoryHeadingId), MonthHeading(FakeMonth(kKeptMonthsBefore)));
  EXPECT_FALSE(Enabled(kHistoryEarlierId)) << "no kept month before it";
  Key(VK_RIGHT);
  EXPECT_EQ(Item(kHistoryHeadingId), MonthHeading(FakeMonth(kKeptMonthsBefore - 1)));
  // Home returns to the newest month in one step, here from almost the oldest one.
  Key(VK_HOME);
  EXPECT_EQ(Item(kHistoryHeadingId), MonthHeading(march));
  Key(VK_ESCAPE);
  Pump();
  EXPECT_EQ(HistoryWindow(), nullptr);
}

TEST_F(HistoryWindowTest, NewFiguresShowAtTheNextLook) {
  Open();
  const std::string before = Item(kHistoryTotalsId);
  g_months.extraToday = 50 * kMB;
  // Several notices before one look must share a single timer, so the request count below may grow
  // by one only.
  for (int i = 0; i < 3; ++i) HistoryFiguresMayHaveChanged();
  EXPECT_EQ(Item(kHistoryTotalsId), before) << "not before the look";
  // The look comes with the one timer the notices set.
  MSG message;
  // The baseline for the loop, which blocks in GetMessageW until the timer's look asks the source
  // again and ends at that first request.
  const std::size_t asked = g_months.asked.size();
  while (g_months.asked.size() == asked && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  // Counted before the next line, where the test's own FakeMonth call adds another request.
  EXPECT_EQ(g_months.asked.size(), asked + 1);
  EXPECT_EQ(Item(kHistoryTotalsId), TotalsLine(MonthSum(FakeMonth(0))));
  EXPECT_NE(Item(kHistoryTotalsId), before);
}

TEST_F(HistoryWindowTest, AHoveredDayShowsItsExactBytes) {
  Open();
  HWND window = HistoryWindow();
  RECT client{};
  GetClientRect(window, &client);
  const HistoryMonth march = FakeMonth(0);
  const LPARAM middle = MAKELPARAM(client.right / 2, client.bottom / 2);
  SendMessageW(window, WM_MOUSEMOVE, 0, middle);
  const std::string line = Item(kHistoryDayId);
  // The hint here would mean that the pointer hit no day, and the date could not be read from it.
  ASSERT_NE(line, texts::kDayHint);
  unsigned day = 0, month = 0, year = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "%2u.%2u.%4u:", &day, &month, &year), 3) << line;
  EXPECT_EQ(month, 3u);
  // The middle of a 31-day chart is near day 16, but the scale at the left and the fonts shift it,
  // so days 6 to 25 are accepted.
  EXPECT_GT(day, 5u);
  EXPECT_LT(day, 26u);
  // The day read from the line picks the expected figures, so the test holds for whichever day
  // lies under the pointer. Days count from 1 and the vector from 0: day 16 is days[15].
  EXPECT_EQ(line, DayLine({2026, 3, day}, march.days[day - 1]));
  // Further right, a later day.
  SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(client.right * 3 / 4, client.bottom / 2));
  unsigned later = 0;
  ASSERT_EQ(std::sscanf(Item(kHistoryDayId).c_str(), "%2u.", &later), 1);
  EXPECT_GT(later, day);
  // Over the scale at the left, and once the pointer has left: the hint.
  SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(2, client.bottom / 2));
  EXPECT_EQ(Item(kHistoryDayId), texts::kDayHint);
  SendMessageW(window, WM_MOUSEMOVE, 0, middle);
  // Sent by hand, so the test does not depend on where the real pointer is or on mouse tracking.
  SendMessageW(window, WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(Item(kHistoryDayId), texts::kDayHint);
}

TEST_F(HistoryWindowTest, AnotherMonitorsDpiRedrawsAtItsSize) {
  Open();
  HWND window = HistoryWindow();
  // Doubled, this is 880 by 620.
  SetWindowPos(window, nullptr, 0, 0, 440, 310, SWP_NOZORDER);  // twice that fits the screen
  const LONG before = FontHeight(GetDlgItem(window, kHistoryTotalsId));
  ASSERT_GT(before, 0);
  RECT r{};
  GetWindowRect(window, &r);
  // Same corner, twice the size: the rectangle the system passes along with a DPI change, which
  // the window is expected to take exactly.
  RECT suggested{r.left, r.top, r.left + (r.right - r.left) * 2, r.top + (r.bottom - r.top) * 2};
  SendMessageW(window, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
  RECT after{};
  GetWindowRect(window, &after);
  EXPECT_EQ(after.right - after.left, suggested.right - suggested.left);
  EXPECT_EQ(after.bottom - after.top, suggested.bottom - suggested.top);
  const LONG bigger = FontHeight(GetDlgItem(window, kHistoryTotalsId));
  // In whole numbers, the font must grow by 1.8 to 2.2 times, which leaves room for rounding. A
  // height of 12 may become 22 to 26.
  EXPECT_GE(bigger * 10, before * 18) << before << " -> " << bigger;
  EXPECT_LE(bigger * 10, before * 22) << before << " -> " << bigger;
  RECT button{};
  GetWindowRect(GetDlgItem(window, kHistorySaveId), &button);
  EXPECT_GE(button.bottom - button.top, bigger) << "the buttons grew with the font";
}

TEST_F(HistoryWindowTest, OpensWhereItWasAndAlwaysOnScreen) {
  Open();
  SetWindowPos(HistoryWindow(), nullptr, 40, 30, 500, 360, SWP_NOZORDER);
  // Destroyed directly, without WM_CLOSE: the place has to be stored on this way out too.
  DestroyWindow(HistoryWindow());
  const std::optional<WindowPlace> saved = StoredPlace();
  ASSERT_TRUE(saved);
  // The DPI depends on the screen the test runs on, so it is taken from the stored place and only
  // the position and size are really compared.
  EXPECT_EQ(*saved, (WindowPlace{40, 30, 500, 360, saved->dpi}));
  Open();
  RECT r{};
  GetWindowRect(HistoryWindow(), &r);
  EXPECT_EQ(r.left, 40);
  EXPECT_EQ(r.top, 30);
  EXPECT_EQ(r.right - r.left, 500);
  EXPECT_EQ(r.bottom - r.top, 360);
  DestroyWindow(HistoryWindow());

  // A place on a monitor that is gone: back on the work area, whole.
  StorePlace({6000, -4000, 500, 360, saved->dpi});
  Open();
  GetWindowRect(HistoryWindow(), &r);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // All four edges must lie inside the work area, and the width below shows that the window was
  // moved there, not narrowed to fit.
  EXPECT_GE(r.left, work.left);
  EXPECT_GE(r.top, work.top);
  EXPECT_LE(r.right, work.right);
  EXPECT_LE(r.bottom, work.bottom);
  EXPECT_EQ(r.right - r.left, 500);
}

// The file is replaced only by a whole new one; nothing is left beside it.
TEST(HistoryFile, WritesTheWholeFileOrLeavesTheOldOne) {
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  const std::wstring dir = std::wstring(folder) + L"lumvex-history-test";
  CreateDirectoryW(dir.c_str(), nullptr);
  const std::wstring path = dir + L"\\history.csv";
  auto read = [&] {
    std::string bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string("<none>");
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got) bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
  };
  // Counts what the folder holds besides "." and "..", so a temporary file left beside the target
  // would show as one entry too many.
  auto entries = [&] {
    int count = 0;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    do {
      if (found.cFileName[0] != L'.') ++count;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return count;
  };
  ASSERT_TRUE(WriteWholeFile(path, "first\r\n")) << GetLastError();
  EXPECT_EQ(read(), "first\r\n");
  ASSERT_TRUE(WriteWholeFile(path, "second, longer\r\n"));
  EXPECT_EQ(read(), "second, longer\r\n");
  // Empty contents are a valid file: the old text must go, and the file itself must stay.
  ASSERT_TRUE(WriteWholeFile(path, ""));
  EXPECT_EQ(read(), "");
  EXPECT_EQ(entries(), 1);
  // A folder where the file should be: refused, with nothing left behind.
  const std::wstring taken = dir + L"\\taken.csv";
  CreateDirectoryW(taken.c_str(), nullptr);
  EXPECT_FALSE(WriteWholeFile(taken, "x"));
  // The two are history.csv and the folder taken.csv; a third would be a leftover of the refused
  // write.
  EXPECT_EQ(entries(), 2);
  EXPECT_FALSE(WriteWholeFile(dir + L"\\no such folder\\x.csv", "x"));
  // A folder can be removed only when empty, so its contents go first.
  RemoveDirectoryW(taken.c_str());
  DeleteFileW(path.c_str());
  RemoveDirectoryW(dir.c_str());
}

}  // namespace
