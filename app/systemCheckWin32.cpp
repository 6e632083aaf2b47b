#include "systemCheckRun.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <mutex>
#include <string>
#include <thread>

#include "platform/programPath.h"
#include "platform/textCodec.h"
#include "platform/wideText.h"
#include "savedFile.h"
#include "systemCheck.h"
#include "texts/texts.h"

namespace {

constexpr wchar_t kCheckWindowClass[] = L"Lumvex_check";
constexpr UINT WM_CHECKPROGRESS = WM_APP + 1;  // the worker has a new progress line
constexpr UINT WM_CHECKDONE = WM_APP + 2;      // the worker has ended; the answers are complete
constexpr wchar_t kReportName[] = L"lumvex-check.txt";

// One check at a time; the window and the thread are the user-interface
// thread's, the progress line is shared with the worker under its lock.
struct RunningCheck {
  HWND window = nullptr;
  HWND line = nullptr;
  HWND owner = nullptr;  // the tray's window; null for /check
  std::thread worker;
  SystemCheckAnswers answers;
  std::mutex lineLock;
  std::string progress;         // code page 1251
  bool internetClosed = false;  // at some moment of the run; the user-interface thread's
};
RunningCheck* g_check = nullptr;

void SetProgress(const std::string& text) {
  {
    std::lock_guard hold(g_check->lineLock);
    g_check->progress = text;
  }
  PostMessageW(g_check->window, WM_CHECKPROGRESS, 0, 0);
}

void SecondsLeft(unsigned seconds) {
  SetProgress(texts::kCheckSamplingBefore + std::to_string(seconds) + texts::kCheckSamplingAfter);
}

void Work() {
  Services().filter.probeSystem(&g_check->answers, SystemCheckSeconds(), SecondsLeft);
  PostMessageW(g_check->window, WM_CHECKDONE, 0, 0);
}

std::string Report() { return FormatCheckReport(g_check->answers, LUMVEX_VERSION_TEXT); }

// A byte-order mark, so that Notepad of older systems reads the file as UTF-8.
std::string WithMark(const std::string& report) { return "\xEF\xBB\xBF" + report; }

void WriteStdout(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

std::string Utf8FromWide(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n) - 1);
  return out;
}

// /check: beside the program, or on standard output where it cannot be written.
void DeliverBesideProgram() {
  const std::string report = Report();
  std::optional<std::wstring> program = ProgramPath();
  std::wstring path;
  if (program) {
    const std::size_t slash = program->find_last_of(L"\\/");
    path = (slash == std::wstring::npos ? std::wstring() : program->substr(0, slash + 1)) + kReportName;
  }
  if (!path.empty() && WriteWholeFile(path, WithMark(report))) {
    WriteStdout(Utf8FromCp1251(texts::kCheckSavedTo) + Utf8FromWide(path) + "\r\n");
    return;
  }
  WriteStdout(Utf8FromCp1251(texts::kCheckNotSaved) + Utf8FromWide(path) + "\r\n\r\n" + report);
}

void DeliverThroughDialog(HWND owner) {
  const std::wstring path = AskSavePath(owner, kReportName, {texts::kTextFilesFilter, L"txt", texts::kCheckTitle});
  if (path.empty()) return;
  if (WriteWholeFile(path, WithMark(Report()))) return;
  const std::wstring text = WideFromCp1251(texts::kCheckSaveError) + path;
  OwnedMessageBox(owner, text.c_str(), MB_OK | MB_ICONERROR);
}

void Finish() {
  g_check->worker.join();
  g_check->answers.internetClosed = g_check->internetClosed;
  ShowWindow(g_check->window, SW_HIDE);
  const bool command = g_check->owner == nullptr;
  if (command) DeliverBesideProgram();
  else DeliverThroughDialog(g_check->owner);
  DestroyWindow(g_check->window);
  delete g_check;
  g_check = nullptr;
  if (command) PostQuitMessage(0);
}

LRESULT CALLBACK CheckWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CHECKPROGRESS: {
      std::string text;
      {
        std::lock_guard hold(g_check->lineLock);
        text = g_check->progress;
      }
      SetWindowTextW(g_check->line, WideFromCp1251(text).c_str());
      return 0;
    }
    case WM_CHECKDONE: Finish(); return 0;
    case WM_CLOSE: return 0;  // the check ends by itself, within the minute
    default: break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool Begin(HWND owner, bool fromTray, bool internetClosed) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = CheckWndProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = kCheckWindowClass;
    registered = RegisterClassExW(&windowClass) != 0;
    if (!registered) return false;
  }
  auto* check = new RunningCheck;
  check->owner = owner;
  check->internetClosed = internetClosed;
  const int width = 460, height = 90;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  check->window =
      CreateWindowExW(WS_EX_TOPMOST, kCheckWindowClass, WideFromCp1251(texts::kCheckTitle).c_str(),
                      WS_POPUP | WS_CAPTION | WS_VISIBLE, x, y, width, height, nullptr, nullptr, instance, nullptr);
  if (!check->window) {
    delete check;
    return false;
  }
  RECT client{};
  GetClientRect(check->window, &client);
  check->line = CreateWindowExW(0, L"STATIC", WideFromCp1251(texts::kCheckStarting).c_str(), WS_CHILD | WS_VISIBLE, 12,
                                12, client.right - 24, client.bottom - 24, check->window, nullptr, instance, nullptr);
  SendMessageW(check->line, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  g_check = check;
  // What only this thread may read: the filter's form, and the permit the
  // tray's own start made (asking again only tells whether it stands).
  Services().filter.prepareSystemCheck(&check->answers, fromTray);
  if (Services().filter.permitReceiveAll) check->answers.permitResult = Services().filter.permitReceiveAll();
  check->worker = std::thread(Work);
  return true;
}

}  // namespace

unsigned SystemCheckSeconds() {
  const char* asked = std::getenv("LUMVEX_CHECK_SECONDS");
  const long seconds = asked ? std::strtol(asked, nullptr, 10) : 0;
  return seconds >= 1 && seconds <= 20 ? static_cast<unsigned>(seconds) : 20;
}

void StartSystemCheck(HWND mainWindow, bool internetClosed) {
  if (g_check) {
    SetForegroundWindow(g_check->window);
    return;
  }
  Begin(mainWindow, true, internetClosed);
}

void SystemCheckInternetClosed() {
  if (g_check) g_check->internetClosed = true;
}

bool CommandLineAsksCheck(const wchar_t* commandLine) {
  if (!commandLine) return false;
  // The program's own path first, quoted or not.
  const wchar_t* at = commandLine;
  if (*at == L'"') {
    at = std::wcschr(at + 1, L'"');
    if (!at) return false;
    ++at;
  } else {
    while (*at && *at != L' ' && *at != L'\t') ++at;
  }
  while (*at == L' ' || *at == L'\t') ++at;
  const std::wstring rest(at);
  return rest == L"/check" || rest == L"/CHECK" || rest.rfind(L"/check ", 0) == 0;
}

int RunSystemCheckCommand(HINSTANCE, const ShellServices& services) {
  Seam<ShellServices>::Bind(WithSystemCalls(services));
  // Without its platform the check still reports what it can.
  const bool bound = Services().filter.initPacketFilter();
  // No filter of this run closes anything.
  if (!Begin(nullptr, false, false)) {
    if (bound) Services().filter.shutdownPacketFilter();
    return 1;
  }
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (bound) Services().filter.shutdownPacketFilter();
  return 0;
}
