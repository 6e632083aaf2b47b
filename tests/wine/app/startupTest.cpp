// The whole run from start-up to the exit code, with the packet filter faked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/mainWindow.h"
#include "app/trayController.h"
#include "fakeShell.h"
#include "otherCopy.h"
#include "texts/texts.h"

namespace {

using Calls = std::vector<std::string>;

// Each test calls the program's whole RunLumvex inside the test process, with FakeServices in
// place of the real ones, and judges it by the exit code and by what Recorder() noted. The
// settings key is deleted before and after each test, so a run cannot inherit settings from the
// one before.
class StartupTest : public ::testing::Test {
 protected:
  FakeShellInstalled fakeShell;
  void SetUp() override {
    DeleteSettingsKey();
    instance = GetModuleHandleA(nullptr);
  }
  void TearDown() override {
    // Windows go first: UnregisterClassW fails while a window of the class still exists.
    for (HWND w : others) DestroyWindow(w);
    UnregisterClassW(texts::kWindowClass, instance);
    UnregisterClassW(L"LumvexTestOther", instance);
    MSG message;
    // The tests share one thread and so one message queue; a WM_QUIT left here would end the next
    // test's message loop at its start.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    ResetTrayController();
    DeleteSettingsKey();
  }
  // A hidden window standing in for another program's.
  void MakeWindow(const wchar_t* className, const wchar_t* title) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = className;
    RegisterClassExW(&wc);
    HWND w = CreateWindowExW(0, className, title, 0, 0, 0, 10, 10, nullptr, nullptr, instance, nullptr);
    ASSERT_NE(w, nullptr);
    others.push_back(w);
  }
  int Run() { return RunLumvex(instance, FakeServices()); }

  HINSTANCE instance = nullptr;
  std::vector<HWND> others;
};

TEST_F(StartupTest, RunningInstanceEndsTheSecondAtOnce) {
  // No OtherCopy holds the mutex here, so the window alone must be enough to turn the start away.
  MakeWindow(texts::kWindowClass, L"Lumvex");
  EXPECT_EQ(Run(), 2);
  EXPECT_TRUE(Recorder().calls.empty()) << "nothing is bound, shown or read";
}

TEST_F(StartupTest, AnotherCopysMutexAndWindowEndTheSecondAndItsEndLetsOneRun) {
  {
    OtherCopy other;
    ASSERT_TRUE(other.Held());
    MakeWindow(texts::kWindowClass, L"Lumvex");
    EXPECT_EQ(Run(), 2);
    EXPECT_TRUE(Recorder().calls.empty()) << "nothing is bound, shown or read";
    // The window has to go along with the mutex, or the second run would again end with 2 as in
    // the test above. Popping the handle keeps TearDown from destroying it a second time.
    DestroyWindow(others.back());
    others.pop_back();
  }
  // A failing packet filter ends the run with 1 before any message loop, so 1 shows that the start
  // got past the instance check.
  Recorder().initResult = false;
  EXPECT_EQ(Run(), 1) << "once the other copy ended, the start went on to the packet filter";
  OtherCopy next;
  EXPECT_TRUE(next.Held()) << "a run that ended released the mutex";
}

TEST_F(StartupTest, OnlyClassAndTitleTogetherMarkAnInstance) {
  struct Case {
    const wchar_t* className;
    const wchar_t* title;
  };
  for (Case c : {Case{texts::kWindowClass, L"Other"}, Case{L"LumvexTestOther", L"Lumvex"}}) {
    SCOPED_TRACE(Cp1251FromWide(c.className));
    MakeWindow(c.className, c.title);
    Recorder() = ShellRecorder{};
    Recorder().initResult = false;
    EXPECT_EQ(Run(), 1) << "the start went on to the packet filter";
    for (HWND w : others) DestroyWindow(w);
    others.clear();
    UnregisterClassW(c.className, instance);
  }
}

TEST_F(StartupTest, PacketFilterFailureShowsTheErrorAndEndsWithOne) {
  Recorder().initResult = false;
  EXPECT_EQ(Run(), 1);
  const ShellRecorder& r = Recorder();
  EXPECT_EQ(r.calls, (Calls{"init", "box"})) << "no shutdown, no window, no icon";
  EXPECT_EQ(r.boxTexts.at(0), texts::kIpHelperInitError);
  EXPECT_EQ(r.boxTexts.at(0)[0], ' ');
  EXPECT_EQ(r.boxCaptions.at(0), "Lumvex");
  EXPECT_EQ(r.boxTypes.at(0), 0x1010u);
  EXPECT_FALSE(FindWindowW(texts::kWindowClass, L"Lumvex"));
}

TEST_F(StartupTest, AcceptedCloseEndsTheLoopAndShutsDown) {
  // The set-up asks to close at once; with the Internet closed the fake
  // answers Yes to the question.
  Recorder().onSetup = [](HWND window) { PostMessageA(window, WM_CLOSE, 0, 0); };
  EXPECT_EQ(Run(), 0);
  // The close is posted, not sent, so it waits in the queue until the loop runs: "switch:0" from
  // the creation therefore comes before "box".
  EXPECT_EQ(Recorder().calls, (Calls{"init", "notify:add", "setup", "switch:0", "box", "notify:delete", "shutdown"}));
  EXPECT_FALSE(FindWindowW(texts::kWindowClass, L"Lumvex"));
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(BELOW_NORMAL_PRIORITY_CLASS));
  // The run lowered the priority of the test process itself, which would last into the later
  // tests.
  SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
}

// Refuses the creation of the main window, as a lack of resources would.
LRESULT CALLBACK RefuseMainWindow(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    auto* create = reinterpret_cast<CBT_CREATEWNDW*>(lParam);
    const wchar_t* name = create->lpcs->lpszClass;
    // The class may be given as an atom, whose high word is zero; it must not be read as a string.
    // Returning 1 makes the creation fail.
    if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) && std::wstring(name) == texts::kWindowClass) return 1;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(StartupTest, WindowCreationFailureShutsDownAndEndsWithZero) {
  HHOOK hook = SetWindowsHookExW(WH_CBT, RefuseMainWindow, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  int code = Run();
  UnhookWindowsHookEx(hook);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Recorder().calls, (Calls{"init", "shutdown"})) << "no loop without a window";
  SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
}

}  // namespace
