#include "closeQuestion.h"

#include <cwchar>

#include "platform/win32.h"
#include "shellServices.h"
#include "texts/texts.h"

namespace {

bool g_questionOpen = false;

// The box has no owner: it is this thread's visible dialog with the program's
// caption (the popup, also a dialog of this thread, has another one).
BOOL CALLBACK MatchQuestion(HWND window, LPARAM found) {
  wchar_t className[16] = {};
  wchar_t caption[sizeof texts::kProgramName / sizeof(wchar_t) + 1] = {};
  GetClassNameW(window, className, 16);
  GetWindowTextW(window, caption, sizeof caption / sizeof caption[0]);
  if (IsWindowVisible(window) && std::wcscmp(className, L"#32770") == 0 &&
      std::wcscmp(caption, texts::kProgramName) == 0) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int AskCloseQuestion() {
  g_questionOpen = true;
  const int answer = ShowMessageBox(texts::kConfirmExit, MB_YESNO | MB_ICONQUESTION);
  g_questionOpen = false;
  return answer;
}

bool CloseQuestionOpen() { return g_questionOpen; }

void BringCloseQuestionToFront() {
  HWND question = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), MatchQuestion, reinterpret_cast<LPARAM>(&question));
  if (question) SetForegroundWindow(question);
}
