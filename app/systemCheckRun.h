// The system check as the user runs it: "Прочее" → "Проверка системы..."
// in the tray, or `lumvex.exe /check` without the tray. The probes run on a
// thread of their own while a small window shows the progress; the report
// (app/systemCheck.h) goes to the file the user picks in the save dialog, or
// for /check beside the program. Windows only; user-interface thread.
#pragma once

#include "platform/win32.h"
#include "shellServices.h"

// The tray's menu command: starts the check, or brings the running one's
// window to the front. `internetClosed`: the filter holds the Internet
// closed now.
void StartSystemCheck(HWND mainWindow, bool internetClosed);
// The filter closed the Internet, if only for a moment: a running check's
// counting comparison is told so. User-interface thread.
void SystemCheckInternetClosed();

// Whether the command line asks for the check alone ("/check").
bool CommandLineAsksCheck(const wchar_t* commandLine);

// lumvex.exe /check: binds the filter's platform without setting a filter,
// runs the check, writes lumvex-check.txt beside the program (or, where it
// cannot, the report on standard output), and releases everything. The exit
// code: 0.
int RunSystemCheckCommand(HINSTANCE instance, const ShellServices& services);

// The sampling's length: 20 s, or for tests LUMVEX_CHECK_SECONDS (1 to 20).
unsigned SystemCheckSeconds();
