// The main window with the real tray menu and window manager; the packet
// filter, the popup, the notification area and message boxes are faked.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/historyWindow.h"
#include "app/mainWindow.h"
#include "app/settingsCodec.h"
#include "app/shellController.h"
#include "app/trayController.h"
#include "fakeShell.h"
#include "platform/mainWindowIds.h"
#include "platform/registry.h"
#include "resources/budgetIds.h"
#include "texts/texts.h"
#include "usage/budget.h"
#include "usage/historyStore.h"
#include "usage/historyTexts.h"
#include "usage/usage.h"

namespace {

// Holds what ReadEntry copies out of one menu item, with the text already converted to code page
// 1251 so that it compares directly with the texts constants. An item that cannot be read has the
// text "<missing>" and zeros elsewhere, so it also counts as unchecked and without a submenu.
struct MenuEntry {
  std::string text;
  UINT state = 0;
  UINT id = 0;
  HMENU submenu = nullptr;
  UINT type = 0;
};

// The item is a position or a command id, depending on byPosition. By id, GetMenuItemInfoW also
// searches the submenus, which lets ExpectMenu find kCmdAutoRun from the top menu although the
// entry sits one level down.
MenuEntry ReadEntry(HMENU menu, UINT item, BOOL byPosition) {
  // Read as UTF-16, what the menu draws, whatever the ANSI code page.
  wchar_t text[80] = {};
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STRING | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE;
  info.dwTypeData = text;
  // The size is counted in characters, not bytes: 80 here. A byte count would let the call write
  // past the buffer.
  info.cch = sizeof text / sizeof text[0];
  MenuEntry entry;
  if (!GetMenuItemInfoW(menu, item, byPosition, &info)) {
    entry.text = "<missing>";
    return entry;
  }
  entry.text = Cp1251FromWide(text);
  entry.state = info.fState;
  entry.id = info.wID;
  entry.submenu = info.hSubMenu;
  entry.type = info.fType;
  return entry;
}

bool Checked(const MenuEntry& e) { return (e.state & MFS_CHECKED) != 0; }

// Drives the main window by sending it messages and then reading Recorder() and ShellState().
// SendMessageW returns only after the window has handled the message, so results can be checked on
// the next line, and a timer message sent by hand stands in for the elapsed time. Create() leaves
// the recorded calls empty; tests about the creation itself call CreateMainWindow directly.
class ShellWindowTest : public MainWindowTest {
 protected:
  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendMessageW(window, message, wParam, lParam);
  }
  void Tick() { EXPECT_EQ(Send(WM_TIMER, kMinuteTimerId), 0); }

  // Item 100, the entry at position 1 and item 201 after a refresh.
  void ExpectMenu(const std::string& item, bool checked, const std::string& title, bool autoRun) {
    // The refresh comes first because the entries are brought in line with ShellState() there;
    // read without it, the menu could still show the previous state.
    HMENU submenu = TrayMenuRefresh();
    ASSERT_NE(submenu, nullptr);
    MenuEntry internet = ReadEntry(submenu, 0, TRUE);
    EXPECT_EQ(internet.id, static_cast<UINT>(kCmdInternet));
    EXPECT_EQ(internet.text, item);
    EXPECT_EQ(Checked(internet), checked);
    MenuEntry position1 = ReadEntry(submenu, 1, TRUE);
    EXPECT_EQ(position1.text, title);
    // Position 1 carries the submenu with the minutes. Its title changes with the state, but it
    // takes no check mark, even during a timed opening.
    EXPECT_FALSE(Checked(position1));
    EXPECT_EQ(Checked(ReadEntry(submenu, kCmdAutoRun, FALSE)), autoRun);
  }
};

TEST_F(ShellWindowTest, MenuResourceHoldsTheEntriesByPosition) {
  Create();
  HMENU submenu = TrayMenuRefresh();
  ASSERT_NE(submenu, nullptr);
  ASSERT_EQ(GetMenuItemCount(submenu), 5);
  MenuEntry timed = ReadEntry(submenu, 1, TRUE);
  ASSERT_NE(timed.submenu, nullptr);
  // Each id is 300 plus its minutes, so 315 goes with the entry for 15. An entry moved or
  // relabelled without its id shows up as a mismatch in this table.
  const struct {
    UINT id;
    const char* text;
  } minutes[] = {{301, "1 \xEC\xE8\xED"}, {305, "5 \xEC\xE8\xED"}, {315, "15 \xEC\xE8\xED"}, {330, "30 \xEC\xE8\xED"}};
  ASSERT_EQ(GetMenuItemCount(timed.submenu), 4);
  for (UINT i = 0; i < 4; ++i) {
    MenuEntry e = ReadEntry(timed.submenu, i, TRUE);
    EXPECT_EQ(e.id, minutes[i].id);
    EXPECT_EQ(e.text, minutes[i].text);
  }
  EXPECT_TRUE(ReadEntry(submenu, 2, TRUE).type & MFT_SEPARATOR);
  MenuEntry other = ReadEntry(submenu, 3, TRUE);
  EXPECT_EQ(other.text, "\xCF\xF0\xEE\xF7\xE5\xE5");  // Прочее
  ASSERT_NE(other.submenu, nullptr);
  MenuEntry autoRun = ReadEntry(other.submenu, 0, TRUE);
  EXPECT_EQ(autoRun.id, 201u);
  EXPECT_EQ(autoRun.text, "\xC0\xE2\xF2\xEE\xE7\xE0\xEF\xF3\xF1\xEA");  // Автозапуск
  ASSERT_EQ(GetMenuItemCount(other.submenu), 5);
  MenuEntry history = ReadEntry(other.submenu, 2, TRUE);
  EXPECT_EQ(history.id, static_cast<UINT>(kCmdHistory));
  EXPECT_EQ(history.text, std::string(texts::kHistoryTitle) + "...");
  MenuEntry check = ReadEntry(other.submenu, 3, TRUE);
  EXPECT_EQ(check.id, static_cast<UINT>(kCmdCheck));
  EXPECT_EQ(check.text, std::string(texts::kCheckTitle) + "...");
  MenuEntry reload = ReadEntry(other.submenu, 4, TRUE);
  EXPECT_EQ(reload.id, static_cast<UINT>(kCmdReloadRanges));
  EXPECT_EQ(reload.text,
            "\xCF\xE5\xF0\xE5\xF7\xE8\xF2\xE0\xF2\xFC \xE4\xE8\xE0\xEF\xE0\xE7\xEE\xED\xFB");  // Перечитать диапазоны
  MenuEntry exit = ReadEntry(submenu, 4, TRUE);
  EXPECT_EQ(exit.id, 102u);
  EXPECT_EQ(exit.text, "\xC2\xFB\xF5\xEE\xE4");  // Выход
}

TEST_F(ShellWindowTest, MenuRefreshShowsTheState) {
  Create();
  struct Case {
    const char* name;
    bool internet, timed, autoRun;
    unsigned minutes;
    std::string item;
    std::string title;
  };
  // The rows run in one window, one after another, so each also checks that the refresh removes
  // what the row before left. The last row repeats the first straight after the timed one: the
  // minutes in the text, the check marks and the other title must all be gone.
  const std::vector<Case> cases = {
      {"closed", false, false, false, 0, texts::kInternet, texts::kOpenFor},
      {"closed, autorun", false, false, true, 0, texts::kInternet, texts::kOpenFor},
      {"open", true, false, false, 0, texts::kInternet, texts::kCloseAfter},
      {"timed 18", true, true, true, 18, "\xC8\xED\xF2\xE5\xF0\xED\xE5\xF2 (18 \xEC\xE8\xED)", texts::kAdd},
      {"closed again", false, false, false, 0, texts::kInternet, texts::kOpenFor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The state is written directly, without commands, so that the menu text is tested apart from
    // the switching. The reference leads to the shell's own state, not to a copy.
    AppState& s = ShellState();
    s.internetEnabled = c.internet;
    s.timed = c.timed;
    s.autoRun = c.autoRun;
    s.minutesLeft = c.minutes;
    ExpectMenu(c.item, c.internet, c.title, c.autoRun);
  }
}

TEST_F(ShellWindowTest, FiveMinutesOpenCountDownAndClose) {
  Create();
  RunTrayCommand(window, kCmdOpen5);
  EXPECT_EQ(Recorder().calls, (std::vector<std::string>{"switch:1"}));
  ExpectMenu("\xC8\xED\xF2\xE5\xF0\xED\xE5\xF2 (5 \xEC\xE8\xED)", true, texts::kAdd, false);
  // Opening sets 5 minutes, and the four ticks here leave 4, 3, 2 and 1. The fifth tick, further
  // down, is the one that closes. The unsigned counter stops the loop at 0 and does not wrap.
  for (unsigned left = 4; left >= 1; --left) {
    Tick();
    ExpectMenu("\xC8\xED\xF2\xE5\xF0\xED\xE5\xF2 (" + std::to_string(left) + " \xEC\xE8\xED)", true, texts::kAdd,
               false);
  }
  // The tick that leaves one minute says so in a balloon, and only that one.
  EXPECT_EQ(Recorder().calls, (std::vector<std::string>{"switch:1", "notify:modify"}));
  // A balloon sets NIF_INFO alone, so the same icon record is modified without touching its image,
  // tip or callback.
  const NOTIFYICONDATAW& balloon = Recorder().notified.back();
  EXPECT_EQ(balloon.uFlags, static_cast<UINT>(NIF_INFO));
  EXPECT_EQ(balloon.dwInfoFlags, static_cast<DWORD>(NIIF_INFO));
  EXPECT_EQ(balloon.uID, kTrayIconId);
  EXPECT_EQ(Cp1251FromWide(balloon.szInfoTitle), texts::kLastMinuteTitle);
  EXPECT_EQ(Cp1251FromWide(balloon.szInfo), texts::kLastMinute);
  // Another timer id is not the minute.
  EXPECT_EQ(Send(WM_TIMER, 11), 0);
  // Had the foreign timer counted as a minute, the opening would have ended here and the tick
  // below would find nothing to close.
  EXPECT_EQ(ShellState().minutesLeft, 1u);
  Tick();
  EXPECT_EQ(Recorder().calls, (std::vector<std::string>{"switch:1", "notify:modify", "switch:0"}));
  ExpectMenu(texts::kInternet, false, texts::kOpenFor, false);
  Tick();
  EXPECT_EQ(Recorder().calls.size(), 3u) << "ticks after the close change nothing";
}

TEST_F(ShellWindowTest, MinutesAddToACountdownAndInternetCancelsIt) {
  Create();
  RunTrayCommand(window, kCmdOpen5);
  Tick();
  Tick();
  // Two ticks have left 3 of the 5 minutes; the new 15 are added to them, giving 18, where a
  // replaced countdown would show 15. The second "switch:1" below comes from this command,
  // although the Internet is already open.
  RunTrayCommand(window, kCmdOpen15);
  ExpectMenu("\xC8\xED\xF2\xE5\xF0\xED\xE5\xF2 (18 \xEC\xE8\xED)", true, texts::kAdd, false);
  RunTrayCommand(window, kCmdInternet);
  EXPECT_EQ(Recorder().calls, (std::vector<std::string>{"switch:1", "switch:1", "switch:0"}));
  ExpectMenu(texts::kInternet, false, texts::kOpenFor, false);
  // If cancelling had left the 18 minutes in place, this tick would go on counting them down; the
  // call count has to stay at 3.
  Tick();
  EXPECT_EQ(Recorder().calls.size(), 3u);
}

TEST_F(ShellWindowTest, AutorunAndExitCommands) {
  Create();
  RunTrayCommand(window, kCmdAutoRun);
  ExpectMenu(texts::kInternet, false, texts::kOpenFor, true);
  HKEY key;
  // The command changes only the state in memory. The key was deleted before the test, so its mere
  // existence would mean that the command had written something.
  EXPECT_NE(RegOpenKeyA(HKEY_CURRENT_USER, kSettingsKey, &key), ERROR_SUCCESS) << "written only at the next save";
  EXPECT_TRUE(Recorder().calls.empty());

  RunTrayCommand(window, kCmdExit);
  MSG message{};
  // The exit command posts WM_CLOSE instead of closing at once. Taking the message out of the
  // queue proves it was posted and keeps it from being handled, so no question appears and the
  // window lives on for the next line.
  ASSERT_TRUE(PeekMessageA(&message, window, WM_CLOSE, WM_CLOSE, PM_REMOVE));
  // A menu left without a choice yields 0, and that must pass through RunTrayCommand without
  // effect.
  RunTrayCommand(window, 0);  // nothing chosen
  EXPECT_TRUE(Recorder().calls.empty());
}

TEST_F(ShellWindowTest, CreationAddsTheIconLoadsSettingsThenSetsUpAndSwitches) {
  // Stored before the window exists, so "switch:1" in the calls below can only come from settings
  // that were loaded before the switch.
  SetSettingsDword(kInetEnableValue, 1);
  // The current directory is moved away on purpose; otherwise the check of directoryAtSetup could
  // pass without the creation having changed to the program's folder.
  ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\windows"));
  window = CreateMainWindow(instance);
  ASSERT_NE(window, nullptr);
  const ShellRecorder& r = Recorder();
  EXPECT_EQ(r.calls, (std::vector<std::string>{"notify:add", "setup", "switch:1"}));
  const NOTIFYICONDATAW& added = r.notified.at(0);
  EXPECT_EQ(added.cbSize, 936u) << "the UTF-16 record of shell version 5";
  EXPECT_EQ(added.hWnd, window);
  EXPECT_EQ(added.uID, kTrayIconId);
  EXPECT_EQ(added.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
  EXPECT_EQ(added.uCallbackMessage, WM_TRAYNOTIFY);
  // At this point Recorder() reports no binding, so the first icon is the unbound one even though
  // the loaded setting opens the Internet.
  EXPECT_EQ(added.hIcon, StateIcon(TrayIcon::kNotBound));
  EXPECT_NE(added.hIcon, nullptr);
  EXPECT_EQ(added.szTip[0], '\0');
  wchar_t module[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::wstring folder(module);
  // Cuts from the last backslash on, so C:\x\a.exe becomes C:\x. The directory at set-up is
  // compared over this length only and may continue after it.
  folder.erase(folder.find_last_of(L'\\'));
  EXPECT_EQ(r.directoryAtSetup.substr(0, folder.size()), folder) << "range files are read from the program folder";
  EXPECT_TRUE(ShellState().internetEnabled);
}

TEST_F(ShellWindowTest, IconFollowsBindingAndSetting) {
  Create();
  struct Case {
    bool bound, internet;
    TrayIcon icon;
  };
  // The binding outranks the setting: without it both settings give kNotBound, and only a bound
  // filter lets the icon tell open from closed.
  for (Case c : {Case{false, false, TrayIcon::kNotBound}, Case{false, true, TrayIcon::kNotBound},
                 Case{true, false, TrayIcon::kFilterActive}, Case{true, true, TrayIcon::kInternetOpen}}) {
    Recorder().bound = c.bound;
    // Neither change is announced by itself; WM_STATECHANGED makes the window read both again, and
    // its record replaces the image alone.
    ShellState().internetEnabled = c.internet;
    EXPECT_EQ(Send(WM_STATECHANGED), 0);
    const NOTIFYICONDATAW& last = Recorder().notified.back();
    EXPECT_EQ(Recorder().notifyMessages.back(), static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(last.uFlags, static_cast<UINT>(NIF_ICON));
    EXPECT_EQ(last.uID, kTrayIconId);
    EXPECT_EQ(last.hIcon, StateIcon(c.icon)) << c.bound << c.internet;
  }
  // The three images differ.
  EXPECT_NE(StateIcon(TrayIcon::kFilterActive), StateIcon(TrayIcon::kInternetOpen));
  EXPECT_NE(StateIcon(TrayIcon::kInternetOpen), StateIcon(TrayIcon::kNotBound));
}

// WM_FILTERSERVICE is handed to the filter with the Internet setting; what
// the filter answers is carried out: a balloon once filtering stopped, the
// setting applied to a filter set again. The minute tick asks as well, after
// its own change, so a timed opening that ran out is closed by then.
TEST_F(ShellWindowTest, TheFilterServiceNewsIsFollowed) {
  Create();
  ShellRecorder& r = Recorder();
  ShellState().internetEnabled = true;
  // This is the answer the fake filter gives to the next piece of news. It serves once: the
  // message after this one gets no answer to act on, although the field is not set again in
  // between.
  r.serviceTurn = ServiceTurn::kStopped;
  EXPECT_EQ(Send(WM_FILTERSERVICE, static_cast<WPARAM>(ServiceNews::kStopped)), 0);
  EXPECT_EQ(r.serviceCalls, (std::vector<std::string>{"stopped, open"}));
  ASSERT_EQ(r.calls, (std::vector<std::string>{"notify:modify"}));
  const NOTIFYICONDATAW& balloon = r.notified.back();
  EXPECT_EQ(balloon.uFlags, static_cast<UINT>(NIF_INFO));
  EXPECT_EQ(balloon.dwInfoFlags, static_cast<DWORD>(NIIF_WARNING));
  EXPECT_EQ(Cp1251FromWide(balloon.szInfoTitle), texts::kFilterStoppedTitle);
  EXPECT_EQ(Cp1251FromWide(balloon.szInfo), texts::kFilterStopped);

  r.calls.clear();
  Send(WM_FILTERSERVICE, static_cast<WPARAM>(ServiceNews::kFilterLost));
  EXPECT_TRUE(r.calls.empty()) << "the filter answered none: nothing to do";
  r.serviceTurn = ServiceTurn::kBack;
  Send(WM_FILTERSERVICE, static_cast<WPARAM>(ServiceNews::kRunning));
  EXPECT_EQ(r.calls, (std::vector<std::string>{"switch:1"}));
  // An unknown value leaves no entry in serviceCalls, so the list below holds the three known
  // kinds of news and nothing for 7.
  Send(WM_FILTERSERVICE, 7);  // no news the filter knows
  EXPECT_EQ(r.serviceCalls, (std::vector<std::string>{"stopped, open", "filter lost, open", "running, open"}));

  r.calls.clear();
  r.serviceCalls.clear();
  // One minute is opened, so a single tick both ends the opening and asks the filter. The recorded
  // "closed" fixes the order: asked before the countdown, the filter would have been told "open"
  // and could have been set up again with the Internet open.
  RunTrayCommand(window, kCmdOpen1);
  Tick();
  EXPECT_EQ(r.calls, (std::vector<std::string>{"switch:1", "switch:0"}));
  EXPECT_EQ(r.serviceCalls, (std::vector<std::string>{"running, closed"})) << "asked after the timed opening ended";
}

TEST_F(ShellWindowTest, RestartedTaskbarGetsTheIconBackAsItWas) {
  Create();
  // Binding changes the icon from its first image, so the record sent to the new taskbar shows
  // whether the current image is used or the one from the creation.
  Recorder().bound = true;
  Send(WM_STATECHANGED);
  Recorder().calls.clear();
  Recorder().iconShown = false;  // the new taskbar has no icons
  EXPECT_EQ(Send(RegisterWindowMessageA("TaskbarCreated")), 0);
  ASSERT_EQ(Recorder().calls, (std::vector<std::string>{"notify:add"}));
  const NOTIFYICONDATAW& added = Recorder().notified.back();
  EXPECT_EQ(added.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP)) << "the callback must come back too";
  EXPECT_EQ(added.uCallbackMessage, WM_TRAYNOTIFY);
  EXPECT_EQ(added.hIcon, StateIcon(TrayIcon::kFilterActive));
}

// At logon the taskbar may not take the icon yet: a timer tries again until
// it does, at creation and after "TaskbarCreated" alike.
TEST_F(ShellWindowTest, AnIconTheTaskbarRefusesIsAddedAgainUntilItIsTaken) {
  // KillTimer succeeds only for a timer that exists, so it serves as the test, and a timer found
  // this way is started again at once. When there is none, the second call is skipped, so asking
  // does not create the timer it asks about.
  auto retryRuns = [&] {
    return KillTimer(window, kTrayRetryTimerId) && SetTimer(window, kTrayRetryTimerId, kTrayRetryPeriodMs, nullptr);
  };
  // The three refusals go to the creation and to the first two retries; the third retry is the
  // first add that can succeed.
  Recorder().addFailures = 3;
  window = CreateMainWindow(instance);
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(Recorder().iconShown);
  EXPECT_TRUE(retryRuns());
  Recorder().bound = true;
  // A state change must not use up an attempt. If it tried to add the icon too, the refusals would
  // run out one message early and the second retry would already show it.
  Send(WM_STATECHANGED);  // the icon's state changes while it is not there
  Send(WM_TIMER, kTrayRetryTimerId);
  Send(WM_TIMER, kTrayRetryTimerId);
  EXPECT_FALSE(Recorder().iconShown);
  EXPECT_TRUE(retryRuns());
  // Cleared so that the successful retry is seen alone: one add that carries everything, with no
  // modify following it to correct the image.
  Recorder().calls.clear();
  Send(WM_TIMER, kTrayRetryTimerId);
  EXPECT_EQ(Recorder().calls, (std::vector<std::string>{"notify:add"}));
  EXPECT_TRUE(Recorder().iconShown);
  const NOTIFYICONDATAW& added = Recorder().notified.back();
  EXPECT_EQ(added.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
  EXPECT_EQ(added.uCallbackMessage, WM_TRAYNOTIFY);
  EXPECT_EQ(added.hIcon, StateIcon(TrayIcon::kFilterActive)) << "as it is now";
  EXPECT_FALSE(retryRuns()) << "stopped once added";

  // A restarted taskbar that refuses it at first.
  Recorder().iconShown = false;
  // The same retry has to start a second time, after it was stopped by the success above. One
  // refusal is for the announcement itself, so the first timer message succeeds.
  Recorder().addFailures = 1;
  Send(RegisterWindowMessageA("TaskbarCreated"));
  EXPECT_TRUE(retryRuns());
  Send(WM_TIMER, kTrayRetryTimerId);
  EXPECT_TRUE(Recorder().iconShown);
  EXPECT_FALSE(retryRuns());

  // An add answered late that went through all the same: the retry finds the
  // icon there and stops, where another add would fail for ever.
  Recorder().addFailures = 1;
  Send(RegisterWindowMessageA("TaskbarCreated"));  // the icon is still shown
  Recorder().calls.clear();
  // The add fails because the icon is already there. The modify that follows succeeds, which only
  // an existing icon allows, and that success ends the retries.
  Send(WM_TIMER, kTrayRetryTimerId);
  EXPECT_EQ(Recorder().calls, (std::vector<std::string>{"notify:add", "notify:modify"}));
  EXPECT_FALSE(retryRuns());
}

TEST_F(ShellWindowTest, CloseAsksOnlyWhileTheInternetIsClosed) {
  struct Case {
    const char* name;
    bool internet;
    int answer;
    bool asked;
    bool survives;
  };
  // The rows differ in who decides. While closed, the answer does; while open, the stored IDNO
  // must have no influence, because no question is put and the window goes in spite of it.
  for (Case c : {Case{"closed, No", false, IDNO, true, true}, Case{"closed, Yes", false, IDYES, true, false},
                 Case{"open", true, IDNO, false, false}}) {
    SCOPED_TRACE(c.name);
    DeleteSettingsKey();
    Create();
    ShellState().internetEnabled = c.internet;
    Recorder().boxAnswer = c.answer;
    Recorder().boxTexts.clear();
    Send(WM_CLOSE);
    // Starts at 7, a value the program does not store here, so that a read which leaves the
    // variable alone cannot pass for a saved 0 or 1.
    DWORD inet = 7;
    EXPECT_TRUE(GetSettingsDword(kInetEnableValue, inet)) << "saved before the question";
    EXPECT_EQ(inet, c.internet ? 1u : 0u);
    ASSERT_EQ(Recorder().boxTexts.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(Recorder().boxTexts[0], texts::kConfirmExit);
      EXPECT_EQ(Recorder().boxCaptions[0], "Lumvex");
      EXPECT_EQ(Recorder().boxTypes[0], 0x24u);
    }
    EXPECT_EQ(IsWindow(window) != FALSE, c.survives);
    if (!c.survives) {
      EXPECT_EQ(Recorder().calls.back(), "notify:delete");
      MSG quit{};
      // Looks for WM_QUIT alone: destroying the main window has to end the program's loop, and
      // with exit code 0.
      EXPECT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
      EXPECT_EQ(quit.wParam, 0u);
    } else {
      // An answer of No leaves the window standing, so it is removed by hand before the next row
      // makes its own.
      DestroyWindow(window);
    }
    MSG message;
    // Both ways of destroying the window can leave messages, WM_QUIT among them, that the next row
    // would otherwise find in the queue.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    // The next row creates a new window in the same process, so the controller starts afresh and
    // the icons that StateIcon hands out are loaded again for it.
    ResetTrayController();
    LoadStateIcons(instance);
  }
}

TEST_F(ShellWindowTest, CloseWhileTheQuestionIsOpenAsksNoSecondTime) {
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer);
    DeleteSettingsKey();
    Create();
    Recorder().boxAnswer = answer;
    Recorder().boxTexts.clear();
    // "Выход" again and an autorun change from the menu, while the question waits.
    Recorder().onBox = [] {
      // The first save came before the question and stored the old value. Changing it now makes
      // the save of the second close visible as a 1 in the registry.
      ShellState().autoRun = true;
      SendMessageW(FindWindowW(texts::kWindowClass, L"Lumvex"), WM_CLOSE, 0, 0);
    };
    Send(WM_CLOSE);
    // Removed before the later close below, which would otherwise send itself another nested
    // WM_CLOSE.
    Recorder().onBox = nullptr;
    EXPECT_EQ(Recorder().boxTexts.size(), 1u);
    DWORD autoRun = 0;
    EXPECT_TRUE(GetSettingsDword(kAutoRunValue, autoRun));
    EXPECT_EQ(autoRun, 1u) << "the second close saved too";
    EXPECT_EQ(IsWindow(window) != FALSE, answer == IDNO) << "the first question's answer decides";
    if (IsWindow(window)) {
      Recorder().boxTexts.clear();
      Send(WM_CLOSE);
      // Whatever suppresses the second question must be lifted again once the first is answered;
      // left in place after a No, it would leave the user unable to exit through the question.
      EXPECT_EQ(Recorder().boxTexts.size(), 1u) << "a later close asks again";
      DestroyWindow(window);
    }
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    ResetTrayController();
    LoadStateIcons(instance);
  }
}

TEST_F(ShellWindowTest, EndOfSessionSavesWithoutAsking) {
  Create();
  ShellState().autoRun = true;
  Send(WM_ENDSESSION, TRUE);
  DWORD autoRun = 0;
  EXPECT_TRUE(GetSettingsDword(kAutoRunValue, autoRun));
  EXPECT_EQ(autoRun, 1u);
  std::wstring data;
  DWORD type, size;
  // Autorun can be kept as a task or as a value under the Run key. Either counts here, while the
  // check after switching it off demands that both are gone.
  EXPECT_TRUE(ReadAutorunTask().exists || GetRunValue(data, type, size)) << "no autorun entry";
  EXPECT_TRUE(Recorder().boxTexts.empty());
  EXPECT_TRUE(IsWindow(window));
  ShellState().autoRun = false;
  // The message saves even with FALSE, when the session does not end after all: the entry made
  // above disappears because autoRun is now off.
  Send(WM_ENDSESSION, FALSE);
  EXPECT_FALSE(ReadAutorunTask().exists);
  EXPECT_FALSE(GetRunValue(data, type, size));
}

// Today's stored bytes under the Traffic key; nothing when there is no value.
std::optional<DayBytes> StoredToday() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  const std::string name = DayName({t.wYear, t.wMonth, t.wDay});
  HKEY key;
  if (RegOpenKeyA(HKEY_CURRENT_USER, kTrafficKey, &key) != ERROR_SUCCESS) return std::nullopt;
  // The buffer has exactly the size of a valid day, so a longer value makes the query fail and
  // reads as none. A value of another type may be read without an error; DecodeDayValue gets the
  // type to turn it down.
  std::vector<unsigned char> data(kDayValueSize);
  DWORD type = 0, size = static_cast<DWORD>(data.size());
  const LONG read = RegQueryValueExA(key, name.c_str(), nullptr, &type, data.data(), &size);
  // Closed before the result is judged, so neither return below leaks the handle.
  RegCloseKey(key);
  DayBytes bytes;
  if (read != ERROR_SUCCESS || !DecodeDayValue(type, data, bytes)) return std::nullopt;
  return bytes;
}

constexpr std::uint64_t kMB = kMegabyte;

// A double click on the icon (or "История трафика..." under "Прочее") opens
// the one history window on the usage's own month, and each look at the
// counters reaches it.
TEST_F(ShellWindowTest, DoubleClickOpensTheHistoryWhichFollowsTheLooks) {
  Create();
  // Set before the click and followed by no timer message, so the opening itself has to take in
  // the counters for the totals below to show them.
  Recorder().traffic = {3 * kMB, kMB};
  EXPECT_EQ(Send(WM_TRAYNOTIFY, kTrayIconId, WM_LBUTTONDBLCLK), 0);
  HWND history = HistoryWindow();
  ASSERT_NE(history, nullptr);
  // Being owned by the main window is what makes the history window go when that one is destroyed,
  // as the end of the test checks.
  EXPECT_EQ(GetWindow(history, GW_OWNER), window);
  RunTrayCommand(window, kCmdHistory);
  EXPECT_EQ(HistoryWindow(), history) << "one at a time";
  wchar_t text[256] = {};
  GetDlgItemTextW(history, kHistoryTotalsId, text, 256);
  EXPECT_EQ(Cp1251FromWide(text), TotalsLine({3 * kMB, kMB}));

  Recorder().traffic = {5 * kMB, kMB};
  Send(WM_TIMER, kUsageTimerId);
  const std::string expected = TotalsLine({5 * kMB, kMB});
  MSG message;
  // The history window renews its text through later messages, not within the timer message, so
  // the test runs the queue until the new line appears. GetMessageW blocks when the queue is
  // empty; a WM_QUIT or an error ends the loop, and the check below then fails.
  while (Cp1251FromWide(text) != expected && GetMessageW(&message, nullptr, 0, 0) > 0) {
    DispatchMessageW(&message);
    GetDlgItemTextW(history, kHistoryTotalsId, text, 256);
  }
  EXPECT_EQ(Cp1251FromWide(text), expected);
  DestroyWindow(window);
  EXPECT_EQ(HistoryWindow(), nullptr) << "it goes with the program";
}

TEST_F(ShellWindowTest, HistoryIsSavedByTheFiveMinuteTickAndAtEverySettingsSave) {
  Create();
  Recorder().traffic = {3 * kMB, kMB};
  // Three ways to a save are tried in turn, each with higher counters so that its write can be
  // told from the last: the timer stores 3 MB, the end of the session 4 MB and the close 5 MB. The
  // look in between counts the 4 MB but leaves 3 MB stored.
  EXPECT_EQ(Send(WM_TIMER, kSaveTimerId), 0);
  EXPECT_EQ(StoredToday(), (DayBytes{3 * kMB, kMB}));
  Recorder().traffic = {4 * kMB, kMB};
  Send(WM_TIMER, kUsageTimerId);  // a look counts, but only a save writes
  EXPECT_EQ(StoredToday(), (DayBytes{3 * kMB, kMB})) << "a kill now would lose only this interval";
  Send(WM_ENDSESSION, TRUE);
  EXPECT_EQ(StoredToday(), (DayBytes{4 * kMB, kMB}));
  Recorder().traffic = {5 * kMB, 2 * kMB};
  ShellState().internetEnabled = true;  // no question at the close
  Send(WM_CLOSE);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(StoredToday(), (DayBytes{5 * kMB, 2 * kMB}));
}

// Under a volatile settings key the Traffic key cannot be made.
TEST_F(ShellWindowTest, AFailedHistorySaveIsToldOnceAndTheBytesWait) {
  HKEY volatileKey;
  // The registry refuses an ordinary subkey under a volatile key, so the save meets a genuine
  // error, not a faked one. This has to happen before Create(), while the key does not exist yet,
  // as an existing key would keep its kind.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Lumvex", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &volatileKey, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(volatileKey);
  Create();
  Recorder().traffic = {kMB, 0};
  Send(WM_TIMER, kSaveTimerId);
  // The second failure is needed to show that the warning is not repeated; the first alone would
  // give the same single box.
  Send(WM_TIMER, kSaveTimerId);
  EXPECT_EQ(Recorder().boxTexts, (std::vector<std::string>{texts::kUsageSaveError})) << "told once";
  EXPECT_EQ(StoredToday(), std::nullopt);
  EXPECT_EQ(CurrentFigures().month, (MonthFigures{kMB, 0, false, 0})) << "still counted";
  DeleteSettingsKey();  // a key that takes a subkey: the bytes that waited are written
  Send(WM_TIMER, kSaveTimerId);
  // The counters have not moved since the failures, so the 1 MB stored now is what was held back.
  // It is neither lost nor doubled by the two failed attempts.
  EXPECT_EQ(StoredToday(), (DayBytes{kMB, 0}));
  EXPECT_EQ(Recorder().boxTexts.size(), 1u);
}

// Today's value cannot be read: it stays, today's bytes go beside it and
// count with it, and the user hears of it once.
TEST_F(ShellWindowTest, AnUnreadableDayIsKeptItsBytesGoBesideItAndTheUserIsToldOnce) {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  const CivilDate today{t.wYear, t.wMonth, t.wDay};
  HKEY key;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, kTrafficKey, &key), ERROR_SUCCESS);
  // A day is not stored as a REG_DWORD, so this value cannot be decoded. It is distinct enough to
  // be recognised at the end, when the test checks that it was not overwritten.
  const DWORD unreadable = 5;
  RegSetValueExA(key, DayName(today).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&unreadable),
                 sizeof unreadable);
  RegCloseKey(key);
  Create();
  EXPECT_TRUE(Recorder().boxTexts.empty()) << "not in the middle of the creation";
  Send(WM_TIMER, kUsageTimerId);  // the first look says what the start found
  EXPECT_EQ(Recorder().boxTexts.size(), 1u);
  Recorder().traffic = {3 * kMB, kMB};
  Send(WM_TIMER, kSaveTimerId);
  // The counters are totals, so the second save replaces the first beside the spoilt value: 4 MB
  // must be stored there, not 3 + 4 = 7 MB.
  Recorder().traffic = {4 * kMB, kMB};
  Send(WM_TIMER, kSaveTimerId);
  const std::string date = DayName(today);  // yyyy-mm-dd, shown as dd.mm.yyyy
  // The stored name is turned round for the reader: 2024-03-09 is cut into 09, 03 and 2024 and
  // shown as 09.03.2024. Comparing the whole list also proves that the two saves added no second
  // box.
  EXPECT_EQ(Recorder().boxTexts,
            (std::vector<std::string>{texts::kDayUnreadableBefore + date.substr(8, 2) + "." + date.substr(5, 2) + "." +
                                      date.substr(0, 4) + texts::kDayUnreadableAfter}));
  EXPECT_EQ(Recorder().boxTypes.at(0), static_cast<UINT>(MB_OK | MB_ICONWARNING));
  EXPECT_EQ(StoredToday(), std::nullopt) << "the unreadable value stays";
  ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, kTrafficKey, &key), ERROR_SUCCESS);
  std::vector<unsigned char> data(kDayValueSize);
  DWORD type = 0, size = static_cast<DWORD>(data.size()), stored = 0, storedSize = sizeof stored;
  // The name with ".1" is the first one beside the day's own. It must exist after the saves, and
  // its bytes are compared in their encoded form below.
  EXPECT_EQ(RegQueryValueExA(key, (date + ".1").c_str(), nullptr, &type, data.data(), &size), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(key, date.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&stored), &storedSize),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(data, EncodeDayValue({4 * kMB, kMB}));
  EXPECT_EQ(stored, unreadable);
  // The figures count the bytes stored beside the day as part of the month, while the spoilt value
  // adds nothing.
  EXPECT_EQ(CurrentFigures().month, (MonthFigures{4 * kMB, kMB, false, 0}));
}

// Today's value and every one beside it spoilt: the warning says plainly
// that today's bytes cannot be kept, and they count while the program runs.
TEST_F(ShellWindowTest, WhenNoValueOfTodayCanTakeItsBytesTheUserIsToldTheyWillBeLost) {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  const CivilDate today{t.wYear, t.wMonth, t.wDay};
  HKEY key;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, kTrafficKey, &key), ERROR_SUCCESS);
  const DWORD spoilt = 5;
  // The loop includes the last number on purpose. One readable or free name would give the bytes a
  // place, and the user would then get the milder text that they are kept.
  for (unsigned part = 0; part <= kLastBesideValue; ++part)
    RegSetValueExA(key, FormatDayValueName({today, part}).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&spoilt),
                   sizeof spoilt);
  RegCloseKey(key);
  Create();
  Recorder().traffic = {4000, 0};
  Send(WM_TIMER, kSaveTimerId);
  // Both the save and the look could speak of the loss; sending the two shows that only one box
  // comes from them together.
  Send(WM_TIMER, kUsageTimerId);
  const std::string date = DayName(today);
  EXPECT_EQ(Recorder().boxTexts,
            (std::vector<std::string>{texts::kDayUnreadableBefore + date.substr(8, 2) + "." + date.substr(5, 2) + "." +
                                      date.substr(0, 4) + texts::kDayNotKeptAfter}))
      << "once, and never the promise that the bytes are kept";
  EXPECT_EQ(Recorder().boxTypes.at(0), static_cast<UINT>(MB_OK | MB_ICONERROR));
  // Nothing could be written, yet the month still shows the 4000 bytes: the figures come from
  // memory as long as the program runs.
  EXPECT_EQ(CurrentFigures().month, (MonthFigures{4000, 0, false, 0}));
}

// Spoilt while the program runs: the save puts the bytes beside it, and the
// next tick says so (the close's save never shows a box).
TEST_F(ShellWindowTest, AValueSpoiltWhileRunningIsToldAtTheNextTick) {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  const std::string today = DayName({t.wYear, t.wMonth, t.wDay});
  Create();
  Recorder().traffic = {kMB, 0};
  Send(WM_TIMER, kSaveTimerId);
  // Makes sure the day was sound and saved once, so that the trouble below arises during the run
  // and is not something found at the start.
  ASSERT_EQ(StoredToday(), (DayBytes{kMB, 0}));
  HKEY key;
  ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, kTrafficKey, &key), ERROR_SUCCESS);
  const DWORD spoilt = 1;
  RegSetValueExA(key, today.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&spoilt), sizeof spoilt);
  RegCloseKey(key);
  // New bytes give the next save something to write, which is when it meets the spoilt value.
  Recorder().traffic = {2 * kMB, 0};
  ShellState().internetEnabled = true;  // no question at the close
  Send(WM_ENDSESSION, TRUE);
  EXPECT_TRUE(Recorder().boxTexts.empty()) << "not at the end of the session";
  Send(WM_TIMER, kUsageTimerId);
  ASSERT_EQ(Recorder().boxTexts.size(), 1u);
  // Position 0 means that the text begins with the warning; the date and the ending are checked in
  // full by the tests above.
  EXPECT_EQ(Recorder().boxTexts[0].find(texts::kDayUnreadableBefore), 0u);
  Send(WM_TIMER, kSaveTimerId);
  EXPECT_EQ(Recorder().boxTexts.size(), 1u) << "once a run";
}

// The budget looks run while paid bytes come in and sleep when a second
// brings none (free bytes do not count), until the listener's message.
TEST_F(ShellWindowTest, BudgetLooksSleepUntilPaidBytesArrive) {
  Create();
  // Answers whether the timer exists by trying to kill it, and starts it again if it did, so the
  // question leaves things as they were.
  auto timerRuns = [&] {
    return KillTimer(window, kUsageTimerId) && SetTimer(window, kUsageTimerId, kUsagePeriodMs, nullptr);
  };
  // The sleeps are counted over all rows, and each row depends on the traffic of the one before.
  // In the third, paid stays at 1 MB while free rises, so sleep is asked for and the count goes to
  // 2; in the fourth, paid rises to 2 MB and it stays at 2. In the last, the request is made (3)
  // but answered with false, and the timer must go on.
  struct Step {
    DayBytes traffic;
    bool answer;
    int sleeps;
    bool running;
  } steps[] = {
      {{0, 0}, true, 1, false},          // nothing came since the start
      {{kMB, 0}, true, 1, true},         // paid bytes: looks go on
      {{kMB, 5 * kMB}, true, 2, false},  // only free ones
      {{2 * kMB, 5 * kMB}, true, 2, true},
      {{2 * kMB, 5 * kMB}, false, 3, true},  // paid bytes came in while it was asking
  };
  for (const Step& step : steps) {
    Recorder().traffic = step.traffic;
    Recorder().sleepAnswer = step.answer;
    Send(WM_TIMER, kUsageTimerId);
    EXPECT_EQ(Recorder().sleeps, step.sleeps) << step.traffic.paid << " " << step.traffic.free;
    EXPECT_EQ(timerRuns(), step.running) << step.traffic.paid << " " << step.traffic.free;
    if (!step.running) {
      // The listener's message has to start the timer again, both as a check and because the next
      // row expects looks to be running.
      Send(WM_PAIDTRAFFIC);
      EXPECT_TRUE(timerRuns()) << "woken";
    }
  }
}

TEST_F(ShellWindowTest, BudgetWarnsClosesWithABalloonAndAsksBeforeOpening) {
  SetSettingsDword(kBudgetValue, 10);
  // The stored number and this record describe the same 10 MB: the program reads the first, and
  // the second serves to build the expected texts.
  BudgetSettings budget;
  budget.megabytes = 10;
  Create();
  RunTrayCommand(window, kCmdInternet);
  // 9 of 10 MB is 90 %, enough for the warning but not for closing. If the 500 free MB counted,
  // this look would already close the Internet.
  Recorder().traffic = {9 * kMB, 500 * kMB};  // free bytes do not count
  Recorder().calls.clear();
  Send(WM_TIMER, kUsageTimerId);
  ASSERT_EQ(Recorder().calls, (std::vector<std::string>{"notify:modify"}));
  EXPECT_EQ(Recorder().notified.back().uFlags, static_cast<UINT>(NIF_INFO));
  EXPECT_EQ(Recorder().notified.back().dwInfoFlags, static_cast<DWORD>(NIIF_WARNING));
  EXPECT_EQ(Cp1251FromWide(Recorder().notified.back().szInfoTitle), texts::kBudgetTitle);
  EXPECT_EQ(Cp1251FromWide(Recorder().notified.back().szInfo), BudgetWarningText(budget, 9 * kMB));
  Send(WM_TIMER, kUsageTimerId);
  EXPECT_EQ(Recorder().calls.size(), 1u) << "once a month";

  // The budget is used up exactly, and reaching it is enough. The switch comes before the balloon,
  // so the user hears of the closing only once it has happened.
  Recorder().traffic = {10 * kMB, 500 * kMB};
  Send(WM_TIMER, kUsageTimerId);
  EXPECT_EQ(Recorder().calls, (std::vector<std::string>{"notify:modify", "switch:0", "notify:modify"}));
  EXPECT_EQ(Cp1251FromWide(Recorder().notified.back().szInfoTitle), texts::kClosedTitle);
  EXPECT_EQ(Cp1251FromWide(Recorder().notified.back().szInfo), BudgetClosedText(budget));
  EXPECT_FALSE(ShellState().internetEnabled);
  ExpectMenu(texts::kInternetBudgetSpent, false, texts::kOpenFor, false);

  Recorder().calls.clear();
  // Over budget, an opening is first put to the user. After No there is no switch at all, and the
  // five minutes must not start either.
  Recorder().boxAnswer = IDNO;
  RunTrayCommand(window, kCmdOpen5);
  EXPECT_EQ(Recorder().calls, (std::vector<std::string>{"box"}));
  EXPECT_EQ(Recorder().boxTexts.back(), texts::kConfirmOverBudget);
  EXPECT_EQ(Recorder().boxTypes.back(), static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
  EXPECT_FALSE(ShellState().internetEnabled);
  Recorder().boxAnswer = IDYES;
  RunTrayCommand(window, kCmdInternet);
  EXPECT_EQ(Recorder().calls, (std::vector<std::string>{"box", "box", "switch:1"}));
  // The paid bytes still stand at the limit. Without remembering the consent, this look would
  // close again what the user has just opened.
  Send(WM_TIMER, kUsageTimerId);
  EXPECT_TRUE(ShellState().internetEnabled) << "opened over budget as asked";
  ExpectMenu(texts::kInternet, true, texts::kCloseAfter, false);
}

// The filter refuses to close: no "closed" balloon, one that says the
// Internet stays open, and quiet retries until a close works.
TEST_F(ShellWindowTest, ABudgetCloseTheFilterRefusesIsToldOnceAndNeverAsDone) {
  SetSettingsDword(kBudgetValue, 10);
  BudgetSettings budget;
  budget.megabytes = 10;
  Create();
  RunTrayCommand(window, kCmdInternet);
  // The fake still records "switch:0" but reports that it did not work, so the attempt can be told
  // from its success.
  Recorder().switchRefused = true;
  Recorder().traffic = {10 * kMB, 0};
  Recorder().calls.clear();
  Send(WM_TIMER, kUsageTimerId);
  ASSERT_EQ(Recorder().calls, (std::vector<std::string>{"switch:0", "notify:modify"}));
  const NOTIFYICONDATAW& told = Recorder().notified.back();
  EXPECT_EQ(told.dwInfoFlags, static_cast<DWORD>(NIIF_WARNING));
  EXPECT_EQ(Cp1251FromWide(told.szInfoTitle), texts::kNotClosedTitle);
  EXPECT_EQ(Cp1251FromWide(told.szInfo), BudgetNotClosedText(budget));
  // The setting must follow the filter, not the wish. Marked closed, the menu would mislead the
  // user, and the later looks would find nothing left to close.
  EXPECT_TRUE(ShellState().internetEnabled) << "the menu shows what the filter does";
  ExpectMenu(texts::kInternet, true, texts::kCloseAfter, false);

  // Later bursts of paid bytes try again, quietly.
  for (std::uint64_t paid : {11 * kMB, 12 * kMB}) {
    // Each round brings more paid bytes and must give exactly one attempt; another "notify:modify"
    // would mean that the refusal is told again.
    Recorder().calls.clear();
    Recorder().traffic = {paid, 0};
    Send(WM_TIMER, kUsageTimerId);
    EXPECT_EQ(Recorder().calls, (std::vector<std::string>{"switch:0"})) << paid;
  }

  // A close that works says so as usual.
  Recorder().switchRefused = false;
  Recorder().traffic = {13 * kMB, 0};
  Recorder().calls.clear();
  Send(WM_TIMER, kUsageTimerId);
  EXPECT_EQ(Recorder().calls, (std::vector<std::string>{"switch:0", "notify:modify"}));
  EXPECT_EQ(Cp1251FromWide(Recorder().notified.back().szInfoTitle), texts::kClosedTitle);
  EXPECT_EQ(Cp1251FromWide(Recorder().notified.back().szInfo), BudgetClosedText(budget));
  EXPECT_FALSE(ShellState().internetEnabled);
}

// Inside the budget dialog's loop: paid bytes reach 90 % and a look warns,
// then the fields get `g_dialogBudget` (empty: as they are) and OK is pressed.
HWND g_shellWindow = nullptr;
// Must point to a string, if only an empty one, before the timer is started: the callback reads
// its first character without a null check.
const wchar_t* g_dialogBudget = nullptr;
std::uint64_t g_paidWhileOpen = 0;
bool g_dialogSeen = false;
// The budget command does not return until its dialog closes, so the test acts from a thread timer
// that the dialog's own message loop dispatches. Its inputs and its result pass through the
// globals above.
void CALLBACK WarnThenPressOk(HWND, UINT, UINT_PTR id, DWORD) {
  constexpr wchar_t kCaption[] = L"\x0411\x044E\x0434\x0436\x0435\x0442 \x0442\x0440\x0430\x0444\x0438\x043A\x0430";
  HWND dialog = FindWindowW(L"#32770", kCaption);  // "Бюджет трафика"
  // The dialog may not be up at the first tick; the timer is left running and the next tick looks
  // again.
  if (!dialog) return;
  // Stopped before anything is sent, so that a message loop run by one of the calls below cannot
  // enter this callback a second time.
  KillTimer(nullptr, id);
  g_dialogSeen = true;
  Recorder().traffic = {g_paidWhileOpen, 0};
  // The look happens while the dialog still holds the values it was opened with, so the OK below
  // could undo the note that the warning was given.
  SendMessageW(g_shellWindow, WM_TIMER, kUsageTimerId, 0);
  if (*g_dialogBudget) {
    SetDlgItemTextW(dialog, IDC_BUDGET_AMOUNT, g_dialogBudget);
    // Selects megabytes so that the 20 in the field means 20 MB, whichever unit the dialog had
    // chosen by itself.
    CheckRadioButton(dialog, IDC_BUDGET_MB, IDC_BUDGET_GB, IDC_BUDGET_MB);
  }
  SendMessageW(dialog, WM_COMMAND, IDOK, 0);
}

TEST_F(ShellWindowTest, TheNinetyPercentWarningComesOnceWhateverTheDialogWasDoing) {
  struct Case {
    const char* name;
    const wchar_t* budget;                 // what the field gets before OK
    std::vector<std::uint64_t> paidAfter;  // the looks after the dialog
    int warnings;
  };
  // In both rows the first warning comes at 9 of 10 MB with the dialog open. Unchanged, the budget
  // must not warn again at the two looks just above 9 MB: one in all. Raised to 20 MB, the mark
  // moves to 18 MB, so 17 is silent, 18 warns and 19 is silent again: two in all.
  const std::vector<Case> cases = {
      {"warned while open, OK unchanged", L"", {9 * kMB + 1, 9 * kMB + 2}, 1},
      {"warned while open, then raised to 20 MB", L"20", {17 * kMB, 18 * kMB, 19 * kMB}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteSettingsKey();
    SetSettingsDword(kBudgetValue, 10);
    // Set before Create(), so the new window starts counting from zero and not from the paid bytes
    // the row before ended with.
    Recorder().traffic = {};  // a new session
    Create();
    RunTrayCommand(window, kCmdInternet);
    Recorder().calls.clear();
    Recorder().notified.clear();
    g_shellWindow = window;
    g_dialogBudget = c.budget;
    g_paidWhileOpen = 9 * kMB;
    g_dialogSeen = false;
    UINT_PTR timer = SetTimer(nullptr, 0, 100, WarnThenPressOk);
    ASSERT_NE(timer, 0u);
    RunTrayCommand(window, kCmdBudget);
    // Needed when the callback did not find its dialog and the timer still runs; otherwise it
    // would fire into a later test. After a normal run the call finds nothing to stop.
    KillTimer(nullptr, timer);
    ASSERT_TRUE(g_dialogSeen);
    for (std::uint64_t paid : c.paidAfter) {
      Recorder().traffic = {paid, 0};
      Send(WM_TIMER, kUsageTimerId);
    }
    int warnings = 0;
    // Balloons are picked by flag and title, because the icon's own updates and other balloons
    // land in the same list.
    for (const NOTIFYICONDATAW& n : Recorder().notified)
      if (n.uFlags == NIF_INFO && Cp1251FromWide(n.szInfoTitle) == texts::kBudgetTitle) ++warnings;
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_TRUE(ShellState().internetEnabled);
    DestroyWindow(window);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    ResetTrayController();
    LoadStateIcons(instance);
  }
}

TEST_F(ShellWindowTest, BudgetClosesATimedOpeningAndEndsItsCountdown) {
  SetSettingsDword(kBudgetValue, 10);
  Create();
  RunTrayCommand(window, kCmdOpen30);
  // The counters jump straight to the limit, past the 90 % mark. A single balloon is expected, the
  // one for the closing, with no warning before it.
  Recorder().traffic = {10 * kMB, 0};
  Recorder().calls.clear();
  Send(WM_TIMER, kUsageTimerId);
  EXPECT_EQ(Recorder().calls, (std::vector<std::string>{"switch:0", "notify:modify"}));
  EXPECT_FALSE(ShellState().internetEnabled);
  EXPECT_FALSE(ShellState().timed);
  // Ending the opening must also clear the countdown. Minutes left over would let later ticks act
  // on an opening that no longer exists, and would be added to the next one.
  EXPECT_EQ(ShellState().minutesLeft, 0u);
  Tick();
  EXPECT_EQ(Recorder().calls.size(), 2u) << "no countdown left to tick";
  ExpectMenu(texts::kInternetBudgetSpent, false, texts::kOpenFor, false);
}

// Closes the tracked menu from inside its loop, noting where it opened.
RECT g_menuRect{};
bool g_menuSeen = false;
// While a menu is tracked, the call that opened it does not return, so this runs from a timer that
// the menu's own loop dispatches. "#32768" is the window class Windows uses for menus.
void CALLBACK CloseTrackedMenu(HWND, UINT, UINT_PTR id, DWORD) {
  HWND menu = FindWindowA("#32768", nullptr);
  if (menu && IsWindowVisible(menu)) {
    g_menuSeen = true;
    GetWindowRect(menu, &g_menuRect);
  }
  KillTimer(nullptr, id);
  // Called even when no menu was found, since a tracked menu left open would block the test for
  // good. The flag tells the test whether one was seen.
  EndMenu();
}

TEST_F(ShellWindowTest, RightClickTracksTheMenuAboveLeftOfTheCursor) {
  Create();
  ASSERT_TRUE(SetCursorPos(500, 400));
  // Reads back where the cursor really is, as the system may place it elsewhere than asked, and
  // the menu is measured against that.
  POINT cursor{};
  GetCursorPos(&cursor);
  g_menuSeen = false;
  UINT_PTR timer = SetTimer(nullptr, 0, 200, CloseTrackedMenu);
  ASSERT_NE(timer, 0u);
  EXPECT_EQ(Send(WM_TRAYNOTIFY, kTrayIconId, WM_RBUTTONUP), 0);
  KillTimer(nullptr, timer);
  // Without this stop, a menu that was not seen would leave the rectangle empty and fail the
  // checks below for the wrong reason.
  ASSERT_TRUE(g_menuSeen) << "no menu was tracked";
  // The right and bottom edges meet the cursor, so the menu extends up and to the left of it. Two
  // pixels are allowed for the border.
  EXPECT_NEAR(g_menuRect.right, cursor.x, 2);
  EXPECT_NEAR(g_menuRect.bottom, cursor.y, 2);
  EXPECT_TRUE(Recorder().calls.empty()) << "nothing chosen, nothing done";
}

// The cursor passes over the icon while the menu is up, then the menu closes.
HWND g_hoveredWindow = nullptr;
void CALLBACK HoverThenCloseMenu(HWND, UINT, UINT_PTR id, DWORD) {
  // Sent from within the menu's loop, so the window receives the move while its handling of the
  // right click is still under way.
  SendMessageW(g_hoveredWindow, WM_TRAYNOTIFY, kTrayIconId, WM_MOUSEMOVE);
  KillTimer(nullptr, id);
  EndMenu();
}

TEST_F(ShellWindowTest, RightClickDropsAWaitingPopupAndMakesNoneWhileTheMenuIsUp) {
  Create();
  int fakeObject = 0;
  ShellRecorder& r = Recorder();
  // The popup's functions are faked, so the address of a local variable is enough: it only has to
  // be something other than null.
  r.popupToCreate = reinterpret_cast<StatPopup*>(&fakeObject);
  Send(WM_TRAYNOTIFY, kTrayIconId, WM_MOUSEMOVE);
  ASSERT_EQ(r.popupsCreated, 1);
  ASSERT_EQ(r.keepAlives, 1);

  g_hoveredWindow = window;
  UINT_PTR timer = SetTimer(nullptr, 0, 200, HoverThenCloseMenu);
  ASSERT_NE(timer, 0u);
  Send(WM_TRAYNOTIFY, kTrayIconId, WM_RBUTTONUP);
  KillTimer(nullptr, timer);
  // The drop is for a popup not shown yet. The two counts below keep their values from before the
  // click, which shows that the move during the menu neither made a popup nor kept one alive.
  EXPECT_EQ(r.hiddenDrops, 1) << "the waiting popup would open over the menu";
  EXPECT_EQ(r.popupsCreated, 1);
  EXPECT_EQ(r.keepAlives, 1) << "a move over the icon during the menu touches no popup";

  // After the menu the hover works again.
  Send(WM_TRAYNOTIFY, kTrayIconId, WM_MOUSEMOVE);
  // The block on hovering has to end with the menu; left in place, it would disable the popup for
  // the rest of the run.
  EXPECT_EQ(r.keepAlives, 2);
}

TEST_F(ShellWindowTest, MouseOverTheIconKeepsOnePopupAlive) {
  Create();
  int fakeObject = 0;
  ShellRecorder& r = Recorder();
  // A left click before any popup exists does nothing.
  EXPECT_EQ(Send(WM_TRAYNOTIFY, kTrayIconId, WM_LBUTTONUP), 0);
  EXPECT_EQ(r.showNows, 0);
  // A popup that cannot be made is not asked to stay.
  Send(WM_TRAYNOTIFY, kTrayIconId, WM_MOUSEMOVE);
  // The count covers attempts, including this one that yields null. Nothing is stored after a
  // failure, so the next move tries again.
  EXPECT_EQ(r.popupsCreated, 1);
  EXPECT_EQ(r.keepAlives, 0);

  r.popupToCreate = reinterpret_cast<StatPopup*>(&fakeObject);
  Send(WM_TRAYNOTIFY, kTrayIconId, WM_MOUSEMOVE);
  Send(WM_TRAYNOTIFY, kTrayIconId, WM_MOUSEMOVE);
  // Two moves add one popup but two keep-alives: the first makes it and keeps it, the second finds
  // it already there.
  EXPECT_EQ(r.popupsCreated, 2);
  EXPECT_EQ(r.keepAlives, 2);
  Send(WM_TRAYNOTIFY, kTrayIconId, WM_LBUTTONUP);
  EXPECT_EQ(r.showNows, 1);
  // Neither the press nor the double click may show the popup; the count of showNows at the end of
  // the test must still be 1, from the release above.
  Send(WM_TRAYNOTIFY, kTrayIconId, WM_LBUTTONDOWN);
  Send(WM_TRAYNOTIFY, kTrayIconId, WM_LBUTTONDBLCLK);

  // The popup closes itself and clears the slot: the next move makes another.
  ASSERT_NE(r.popupSlot, nullptr);
  *r.popupSlot = nullptr;
  // A cleared slot means that there is no popup. If the shell held on to a pointer of its own,
  // this move would address the closed one and make no third.
  Send(WM_TRAYNOTIFY, kTrayIconId, WM_MOUSEMOVE);
  EXPECT_EQ(r.popupsCreated, 3);
  EXPECT_EQ(r.keepAlives, 3);
  EXPECT_EQ(r.showNows, 1);
}

// The views only read: the popup's figures and the history's month leave the
// counters where they are until the shell books them, every half second while
// the popup is open, and only then is the popup refreshed.
TEST_F(ShellWindowTest, ReadingTheFiguresBooksNothingThePopupTickBooksThenRefreshes) {
  Create();
  ShellRecorder& r = Recorder();
  r.traffic = {kMB, 2 * kMB};
  // The result is dropped: what matters is that reading the month has no effect on the counters,
  // which the zeros below prove although 1 and 2 MB are waiting.
  CurrentHistoryMonth(0);
  EXPECT_EQ(CurrentFigures().month, (MonthFigures{0, 0, false, 0})) << "a read booked the counters";
  EXPECT_EQ(CurrentFigures().session, (DayBytes{0, 0}));

  int fakeObject = 0;
  r.popupToCreate = reinterpret_cast<StatPopup*>(&fakeObject);
  Send(WM_TRAYNOTIFY, kTrayIconId, WM_MOUSEMOVE);
  r.traffic = {3 * kMB, 2 * kMB};
  // Booking has to come before the refresh, or the popup would draw the figures of half a second
  // ago. The new totals are taken as they stand: 3 MB paid, not added to the 1 MB that was there
  // to be read before.
  Send(WM_TIMER, kBookTimerId);
  EXPECT_EQ(r.popupRefreshes, 1);
  EXPECT_EQ(CurrentFigures().month, (MonthFigures{3 * kMB, 2 * kMB, false, 0}));
  EXPECT_EQ(CurrentFigures().session, (DayBytes{3 * kMB, 2 * kMB}));
  Send(WM_TRAYNOTIFY, kTrayIconId, WM_MOUSEMOVE);
  EXPECT_TRUE(KillTimer(window, kBookTimerId)) << "the tick runs while the popup is open";
  // The check above removed the timer, so it is put back. Otherwise the last check of the test
  // would find no timer whether or not the handler had stopped it.
  SetTimer(window, kBookTimerId, kBookPeriodMs, nullptr);

  // Once the popup has closed, the next tick stops.
  *r.popupSlot = nullptr;
  // With the slot empty the tick has nobody to refresh and ends itself, so no half-second timer
  // runs on after the popup is gone.
  Send(WM_TIMER, kBookTimerId);
  EXPECT_EQ(r.popupRefreshes, 1);
  EXPECT_FALSE(KillTimer(window, kBookTimerId));
}

}  // namespace
