#include "trayController.h"

#include <shellapi.h>

#include <cstddef>
#include <string>

#include "budgetTexts.h"
#include "platform/wideText.h"
#include "platform/winHandles.h"
#include "shellMessages.h"
#include "shellServices.h"
#include "usage.h"

namespace {

// The record of shell version 5 (through dwInfoFlags), in its UTF-16 form.
constexpr DWORD kTrayRecordSize = offsetof(NOTIFYICONDATAW, dwInfoFlags) + sizeof(DWORD);
// MENUITEMINFOW through cch, without hbmpItem.
constexpr UINT kMenuItemInfoSize = offsetof(MENUITEMINFOW, cch) + sizeof(UINT);
#ifndef _WIN64
static_assert(kTrayRecordSize == 936 && kMenuItemInfoSize == 44);
#endif
constexpr UINT kTrackFlags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_BOTTOMALIGN | TPM_RIGHTALIGN;

struct TrayController {
  AppState state;
  NOTIFYICONDATAW record{};
  UniqueIcon icons[3];  // by TrayIcon, from 1
  UniqueMenu menu;
  StatPopup* popup = nullptr;  // the popup clears it when it closes
  bool menuOpen = false;
};

TrayController g_tray;

UniqueIcon& IconSlot(TrayIcon icon) { return g_tray.icons[static_cast<int>(icon) - 1]; }

// `text` is in code page 1251.
void SetItem(HMENU menu, UINT item, BOOL byPosition, UINT mask, UINT state, const std::string* text) {
  MENUITEMINFOW info{};
  info.cbSize = kMenuItemInfoSize;
  info.fMask = mask;
  info.fState = state;
  std::wstring wide;
  if (text) {
    wide = WideFromCp1251(*text);
    info.dwTypeData = wide.data();
  }
  SetMenuItemInfoW(menu, item, byPosition, &info);
}

void ShowContextMenu(HWND mainWindow) {
  // Activates the main window, so the menu closes when the user clicks elsewhere.
  SendMessageW(mainWindow, WM_SYSCOMMAND, SC_HOTKEY, reinterpret_cast<LPARAM>(mainWindow));
  POINT cursor{};
  GetCursorPos(&cursor);
  HMENU submenu = TrayMenuRefresh();
  // A popup waiting for its hover tick would open over the menu: it goes, and
  // none is made while the menu is up.
  if (g_tray.popup) Services().dropHiddenPopup(g_tray.popup);
  g_tray.menuOpen = true;
  unsigned id = static_cast<unsigned>(TrackPopupMenuEx(submenu, kTrackFlags, cursor.x, cursor.y, mainWindow, nullptr));
  g_tray.menuOpen = false;
  // Without a message after the menu loop, the next tray menu may close at once.
  PostMessageA(mainWindow, WM_NULL, 0, 0);
  RunTrayCommand(mainWindow, id);
}

void OnMouseMove() {
  if (g_tray.menuOpen) return;
  const ShellServices& services = Services();
  if (!g_tray.popup) g_tray.popup = services.createPopup(&g_tray.popup);
  if (g_tray.popup) services.keepPopupAlive(g_tray.popup);
}

}  // namespace

AppState& ShellState() { return g_tray.state; }

void ApplyInternetSetting(HWND mainWindow) {
  AppState& state = g_tray.state;
  bool open = Services().switchInternet(mainWindow, state.internetEnabled);
  if (open == state.internetEnabled) return;
  // The filter did not follow: the menu and the icon show what it does.
  state.internetEnabled = open;
  state.timed = false;
  state.minutesLeft = 0;
}

void LoadStateIcons(HINSTANCE instance) {
  // The notification area shows small icons: the image made for this DPI's
  // size stays sharp, where a large one shrunk would blur.
  const int width = GetSystemMetrics(SM_CXSMICON), height = GetSystemMetrics(SM_CYSMICON);
  for (TrayIcon icon : {TrayIcon::kFilterActive, TrayIcon::kInternetOpen, TrayIcon::kNotBound})
    IconSlot(icon).Reset(static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(static_cast<int>(icon)), IMAGE_ICON, width, height, LR_DEFAULTCOLOR)));
}

HICON StateIcon(TrayIcon icon) { return IconSlot(icon).Get(); }

void DestroyStateIcons() {
  for (UniqueIcon& icon : g_tray.icons) icon.Reset();
}

void TrayIconAdd(HWND mainWindow) {
  NOTIFYICONDATAW& record = g_tray.record;
  record = NOTIFYICONDATAW{};
  record.cbSize = kTrayRecordSize;
  record.hWnd = mainWindow;
  record.uID = kTrayIconId;
  record.uFlags = NIF_MESSAGE | NIF_ICON;
  record.uCallbackMessage = WM_TRAYNOTIFY;
  record.hIcon = StateIcon(TrayIcon::kNotBound);
  Services().notifyIcon(NIM_ADD, &record);
}

void TrayIconRemove() { Services().notifyIcon(NIM_DELETE, &g_tray.record); }

void TrayIconReAdd() {
  if (!g_tray.record.hWnd) return;
  g_tray.record.uFlags = NIF_MESSAGE | NIF_ICON;
  Services().notifyIcon(NIM_ADD, &g_tray.record);
}

LRESULT OnTrayNotify(HWND mainWindow, WPARAM, LPARAM mouseMessage) {
  switch (static_cast<UINT>(mouseMessage)) {
    case WM_MOUSEMOVE: OnMouseMove(); break;
    case WM_LBUTTONUP:
      if (g_tray.popup) Services().showPopupNow(g_tray.popup);
      break;
    case WM_RBUTTONUP: ShowContextMenu(mainWindow); break;
    default: break;
  }
  TrayMenuRefresh();
  return 0;
}

LRESULT OnStateChanged() {
  g_tray.record.uFlags = NIF_ICON;
  g_tray.record.hIcon = StateIcon(ChooseTrayIcon(Services().isFilterBound(), g_tray.state.internetEnabled));
  Services().notifyIcon(NIM_MODIFY, &g_tray.record);
  return 0;
}

LRESULT OnMinuteTimer(HWND mainWindow, WPARAM timerId) {
  if (timerId != kMinuteTimerId) return 0;
  TrayActions actions = ApplyMinuteTick(g_tray.state);
  if (actions.switchInternet) ApplyInternetSetting(mainWindow);
  if (actions.warnLastMinute) TrayBalloon(texts::kLastMinuteTitle, texts::kLastMinute, NIIF_INFO);
  return 0;
}

HMENU TrayMenuRefresh() {
  if (!g_tray.menu) g_tray.menu.Reset(LoadMenuW(GetModuleHandleW(nullptr), L"" TRAY_MENU_NAME));
  HMENU menu = g_tray.menu.Get();
  HMENU submenu = GetSubMenu(menu, 0);
  TrayMenuTexts texts = ComputeTrayMenu(g_tray.state);
  if (!g_tray.state.internetEnabled && BudgetSpentNow()) texts.internetItem = texts::kInternetBudgetSpent;
  SetItem(menu, kCmdAutoRun, FALSE, MIIM_STATE, texts.autoRunChecked ? MFS_CHECKED : 0, nullptr);
  SetItem(submenu, 1, TRUE, MIIM_STATE | MIIM_STRING, 0, &texts.submenuTitle);
  SetItem(menu, kCmdInternet, FALSE, MIIM_STATE | MIIM_STRING, texts.internetChecked ? MFS_CHECKED : 0,
          &texts.internetItem);
  return submenu;
}

void DestroyTrayMenu() {
  g_tray.menu.Reset();
}

void RunTrayCommand(HWND mainWindow, unsigned commandId) {
  if (commandId == kCmdBudget) return ShowBudgetDialog(mainWindow);
  if (!ConfirmTrayCommand(commandId)) return;
  TrayActions actions = ApplyTrayCommand(g_tray.state, commandId);
  if (actions.restartMinuteTimer) SetTimer(mainWindow, kMinuteTimerId, kMinuteTimerPeriodMs, nullptr);
  if (actions.switchInternet) ApplyInternetSetting(mainWindow);
  if (actions.postClose) PostMessageW(mainWindow, WM_CLOSE, 0, 0);
}

void TrayBalloon(const char* title, const std::string& text, DWORD icon) {
  NOTIFYICONDATAW& record = g_tray.record;
  if (!record.hWnd) return;
  record.uFlags = NIF_INFO;
  lstrcpynW(record.szInfoTitle, WideFromCp1251(title).c_str(), ARRAYSIZE(record.szInfoTitle));
  lstrcpynW(record.szInfo, WideFromCp1251(text).c_str(), ARRAYSIZE(record.szInfo));
  record.dwInfoFlags = icon;
  record.uTimeout = 10000;  // ignored from Vista on, where the system decides
  Services().notifyIcon(NIM_MODIFY, &record);
}

void ResetTrayController() {
  DestroyTrayMenu();
  DestroyStateIcons();
  g_tray = TrayController{};
}
