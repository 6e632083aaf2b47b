// The program's start, its hidden main window and its end.
#pragma once

#include "platform/win32.h"
#include "shellServices.h"

// The whole run from start-up to the exit code: 0 normal end, 1 the packet
// filter cannot start, 2 another instance runs.
int RunLumvex(HINSTANCE instance, const ShellServices& services);

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Registers the main window class (and the taskbar's restart message).
bool RegisterMainWindowClass(HINSTANCE instance);
HWND CreateMainWindow(HINSTANCE instance);
