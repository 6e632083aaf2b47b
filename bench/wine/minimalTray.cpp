// The least a tray program does: a hidden window, one notification icon and
// the message loop. What it costs under Wine is the floor that lumvex.exe is
// measured against. With a number on the command line it also runs a timer
// of that many milliseconds that does nothing: the floor for a program that
// must wake that often (the popup refreshes every 500 ms).
#include "platform/win32.h"

#include <shellapi.h>

#include <cstdlib>

namespace {

constexpr wchar_t kClass[] = L"LumvexMinimalTray";
constexpr UINT kIconMessage = WM_APP + 1;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = kClass;
  if (!RegisterClassW(&wc)) return 1;
  HWND window =
      CreateWindowW(kClass, L"MinimalTray", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  NOTIFYICONDATAW icon{};
  icon.cbSize = sizeof icon;
  icon.hWnd = window;
  icon.uID = 1;
  icon.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
  icon.uCallbackMessage = kIconMessage;
  icon.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
  lstrcpyW(icon.szTip, L"MinimalTray");
  Shell_NotifyIconW(NIM_ADD, &icon);
  const UINT period = static_cast<UINT>(std::atoi(commandLine));
  if (period > 0) SetTimer(window, 1, period, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  Shell_NotifyIconW(NIM_DELETE, &icon);
  return 0;
}
