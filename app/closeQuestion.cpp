#include "closeQuestion.h"

#include <cstring>

#include "platform/win32.h"
#include "shellServices.h"
#include "shellTexts.h"

namespace {

bool g_questionOpen = false;

// The box has no owner: it is this thread's visible dialog with the program's
// caption (the popup, also a dialog of this thread, has another one).
BOOL CALLBACK MatchQuestion(HWND window, LPARAM found) {
  char className[16] = {};
  char caption[sizeof texts::kProgramName + 1] = {};
  GetClassNameA(window, className, sizeof className);
  GetWindowTextA(window, caption, sizeof caption);
  if (IsWindowVisible(window) && std::strcmp(className, "#32770") == 0 &&
      std::strcmp(caption, texts::kProgramName) == 0) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int AskCloseQuestion() {
  g_questionOpen = true;
  const int answer =
      Services().messageBox(nullptr, texts::kConfirmExit, texts::kProgramName, MB_YESNO | MB_ICONQUESTION);
  g_questionOpen = false;
  return answer;
}

bool CloseQuestionOpen() { return g_questionOpen; }

void BringCloseQuestionToFront() {
  HWND question = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), MatchQuestion, reinterpret_cast<LPARAM>(&question));
  if (question) SetForegroundWindow(question);
}
