#include "trayController.h"

#include <shellapi.h>

#include <cstddef>
#include <string>

#include "platform/mainWindowIds.h"
#include "platform/wideText.h"
#include "platform/winHandles.h"
#include "shellServices.h"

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

unsigned ShowContextMenu(HWND mainWindow, const TrayMenuTexts& menu) {
  // Activates the main window, so the menu closes when the user clicks elsewhere.
  SendMessageW(mainWindow, WM_SYSCOMMAND, SC_HOTKEY, reinterpret_cast<LPARAM>(mainWindow));
  POINT cursor{};
  GetCursorPos(&cursor);
  HMENU submenu = SetTrayMenu(menu);
  // A popup waiting for its hover tick would open over the menu: it goes, and
  // none is made while the menu is up.
  if (g_tray.popup) Services().popup.dropHiddenPopup(g_tray.popup);
  g_tray.menuOpen = true;
  unsigned id = static_cast<unsigned>(TrackPopupMenuEx(submenu, kTrackFlags, cursor.x, cursor.y, mainWindow, nullptr));
  g_tray.menuOpen = false;
  // Without a message after the menu loop, the next tray menu may close at once.
  PostMessageA(mainWindow, WM_NULL, 0, 0);
  return id;
}

// An add the taskbar answered late may have failed although the icon is
// there: then a change of it goes through, and a second add never would.
bool AddRecord() {
  NOTIFYICONDATAW& record = g_tray.record;
  record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  return Services().notifyIcon(NIM_ADD, &record) || Services().notifyIcon(NIM_MODIFY, &record);
}

void OnMouseMove() {
  if (g_tray.menuOpen) return;
  const PopupServices& popup = Services().popup;
  if (!g_tray.popup) g_tray.popup = popup.createPopup(&g_tray.popup);
  if (g_tray.popup) popup.keepPopupAlive(g_tray.popup);
}

}  // namespace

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

bool TrayIconAdd(HWND mainWindow) {
  NOTIFYICONDATAW& record = g_tray.record;
  record = NOTIFYICONDATAW{};
  record.cbSize = kTrayRecordSize;
  record.hWnd = mainWindow;
  record.uID = kTrayIconId;
  record.uCallbackMessage = WM_TRAYNOTIFY;
  record.hIcon = StateIcon(TrayIcon::kNotBound);
  return AddRecord();
}

void TrayIconRemove() { Services().notifyIcon(NIM_DELETE, &g_tray.record); }

bool TrayIconReAdd() {
  if (!g_tray.record.hWnd) return true;  // no icon to add
  return AddRecord();
}

void TrayIconShow(TrayIcon icon) {
  g_tray.record.uFlags = NIF_ICON;
  g_tray.record.hIcon = StateIcon(icon);
  Services().notifyIcon(NIM_MODIFY, &g_tray.record);
}

void TrayIconTip(const std::string& tip) {
  NOTIFYICONDATAW& record = g_tray.record;
  if (!record.hWnd) return;
  record.uFlags = NIF_TIP;
  lstrcpynW(record.szTip, WideFromCp1251(tip).c_str(), ARRAYSIZE(record.szTip));
  Services().notifyIcon(NIM_MODIFY, &record);
}

unsigned OnTrayMouse(HWND mainWindow, UINT mouseMessage, const TrayMenuTexts& menu) {
  switch (mouseMessage) {
    case WM_MOUSEMOVE: OnMouseMove(); return 0;
    case WM_LBUTTONUP:
      if (g_tray.popup) Services().popup.showPopupNow(g_tray.popup);
      return 0;
    case WM_RBUTTONUP: return ShowContextMenu(mainWindow, menu);
    case WM_LBUTTONDBLCLK: return kCmdHistory;  // the history, as "Прочее" opens it
    default: return 0;
  }
}

HMENU SetTrayMenu(const TrayMenuTexts& texts) {
  if (!g_tray.menu) g_tray.menu.Reset(LoadMenuW(GetModuleHandleW(nullptr), L"" TRAY_MENU_NAME));
  HMENU menu = g_tray.menu.Get();
  HMENU submenu = GetSubMenu(menu, 0);
  SetItem(menu, kCmdAutoRun, FALSE, MIIM_STATE, texts.autoRunChecked ? MFS_CHECKED : 0, nullptr);
  SetItem(submenu, 1, TRUE, MIIM_STATE | MIIM_STRING, 0, &texts.submenuTitle);
  SetItem(menu, kCmdInternet, FALSE, MIIM_STATE | MIIM_STRING, texts.internetChecked ? MFS_CHECKED : 0,
          &texts.internetItem);
  return submenu;
}

void DestroyTrayMenu() { g_tray.menu.Reset(); }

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

StatPopup* TrayPopup() { return g_tray.popup; }

void ResetTrayController() {
  DestroyTrayMenu();
  DestroyStateIcons();
  g_tray = TrayController{};
}
