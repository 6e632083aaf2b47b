#include "mainWindow.h"

#include "closeQuestion.h"
#include "platform/mainWindowIds.h"
#include "settings.h"
#include "settingsCodec.h"
#include "shellController.h"
#include "singleInstance.h"
#include "texts/texts.h"
#include "trayController.h"
#include "usage/usage.h"

// The portable headers spell out WM_USER.
static_assert(kWmUser == WM_USER);

namespace {

// Broadcast when the taskbar starts again, e.g. after Explorer restarted.
UINT g_taskbarCreated = 0;

LRESULT OnCreate(HWND window) {
  StartShell(window);
  return 0;
}

LRESULT OnDestroy(HWND window) {
  // The end begins: without the title this copy no longer counts as running,
  // so a start from now on waits for it to remove its filter, then runs.
  SetWindowTextW(window, L"");
  StopShell(window);
  DestroyStateIcons();
  DestroyTrayMenu();
  PostQuitMessage(0);
  return 0;
}

LRESULT OnClose(HWND window, WPARAM wParam, LPARAM lParam) {
  SaveShell();
  if (CloseQuestionOpen()) {
    // A second "Выход" while the question waits: the first one's answer decides.
    BringCloseQuestionToFront();
    return 0;
  }
  if (!ShellState().internetEnabled) {
    const StoredSettings asked = EncodeSettings(ShellState());
    if (AskCloseQuestion() == IDNO) return 0;
    // The tray menu still works while the question waits: keep what it changed.
    if (EncodeSettings(ShellState()) != asked) SaveSettings(ShellState());
    SaveUsage();
  }
  return DefWindowProcW(window, WM_CLOSE, wParam, lParam);
}

// The route monitor found no way to receive the interface's packets; it
// asks only once per run.
LRESULT OnTrafficUncounted() {
  ShowMessageBox(texts::kTrafficUncounted, MB_OK | MB_ICONWARNING);
  return 0;
}

// A receive-all socket holds less than the route monitor asked for; it says
// so only once per run, and a balloon does not stop the user's work.
LRESULT OnReceiveBufferSmall() {
  TrayBalloon(texts::kReceiveBufferTitle, texts::kReceiveBufferSmall, NIIF_WARNING);
  return 0;
}

LRESULT OnEndSession(HWND window, WPARAM wParam, LPARAM lParam) {
  SaveShell();
  return DefWindowProcW(window, WM_ENDSESSION, wParam, lParam);
}

// A copy whose window is up runs; one that holds the instance mutex without
// it is starting or ending.
bool AnotherCopyRuns() { return FindWindowW(texts::kWindowClass, texts::kProgramName) != nullptr; }

// Vista's integrity barrier: XP has neither it nor the function.
void LetInFromLowerIntegrity(UINT message) {
  using ChangeFilter = BOOL(WINAPI*)(UINT, DWORD);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  auto change = reinterpret_cast<ChangeFilter>(
      reinterpret_cast<void*>(user32 ? GetProcAddress(user32, "ChangeWindowMessageFilter") : nullptr));
  if (!change) return;
  change(message, MSGFLT_ADD);
}

// Releases what the start-up holds when no window runs the loop.
int EndWithoutWindow() {
  Services().filter.shutdownPacketFilter();
  DestroyStateIcons();
  return 0;
}

}  // namespace

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: return OnCreate(window);
    case WM_DESTROY: return OnDestroy(window);
    case WM_CLOSE: return OnClose(window, wParam, lParam);
    case WM_ENDSESSION: return OnEndSession(window, wParam, lParam);
    case WM_TIMER: return OnShellTimer(window, wParam);
    case WM_TRAYNOTIFY: return OnShellTrayNotify(window, lParam);
    case WM_STATECHANGED: return OnShellStateChanged();
    case WM_FILTERSERVICE: return OnShellFilterService(window, wParam);
    case WM_TRAFFICUNCOUNTED: return OnTrafficUncounted();
    case WM_RECEIVEBUFFERSMALL: return OnReceiveBufferSmall();
    case WM_PAIDTRAFFIC: return OnPaidTraffic(window);
    case WM_RANGESLOADED: return OnShellRangesLoaded(window);
    case WM_COMMAND:
      // Another part of the program asks for a reread after changing a file.
      if (LOWORD(wParam) == kCmdReloadRanges) RunTrayCommand(window, kCmdReloadRanges);
      return 0;
    default: break;
  }
  if (g_taskbarCreated != 0 && message == g_taskbarCreated) return OnShellTaskbarCreated(window);
  return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterMainWindowClass(HINSTANCE instance) {
  g_taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  // Run elevated (raw receive-all sockets need it), the program would not get
  // Explorer's broadcast through the integrity barrier unless it lets it in.
  if (g_taskbarCreated) LetInFromLowerIntegrity(g_taskbarCreated);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = MainWndProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = StateIcon(TrayIcon::kFilterActive);
  windowClass.hIconSm = StateIcon(TrayIcon::kFilterActive);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BACKGROUND));
  windowClass.lpszClassName = texts::kWindowClass;
  return RegisterClassExW(&windowClass) != 0;
}

HWND CreateMainWindow(HINSTANCE instance) {
  return CreateWindowExW(0, texts::kWindowClass, texts::kProgramName, 0, 0, 0, 10, 10, nullptr, nullptr, instance,
                         nullptr);
}

int RunLumvex(HINSTANCE instance, const ShellServices& services) {
  SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS);
  const InstanceClaim claim = ClaimSingleInstance(AnotherCopyRuns);
  if (claim.anotherRuns || AnotherCopyRuns()) return 2;
  Seam<ShellServices>::Bind(WithSystemCalls(services));
  if (!Services().filter.initPacketFilter()) {
    // It has released what it acquired.
    ShowMessageBox(texts::kIpHelperInitError, MB_SYSTEMMODAL | MB_ICONERROR);
    return 1;
  }
  LoadStateIcons(GetModuleHandleW(nullptr));
  if (!RegisterMainWindowClass(instance)) return EndWithoutWindow();
  if (!CreateMainWindow(instance)) return EndWithoutWindow();

  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  Services().filter.shutdownPacketFilter();
  if (const RangesLoaded* bad = BadRangeFileAtStart(); bad && Services().filter.endForBadRangeFile)
    Services().filter.endForBadRangeFile(*bad);
  return static_cast<int>(message.wParam);
}
