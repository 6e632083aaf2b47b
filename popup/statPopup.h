// The statistics popup: a hidden tool window made from the dialog "STAT_POPUP"
// that shows the session's paid and free amounts and rates, the share of the
// interface's received bytes that was counted, and the billing month's
// amounts, appears when the cursor rests on the tray icon, fades out
// when it leaves, and can be pinned. User-interface thread only. The popup deletes itself and clears its owner's
// slot when it closes; the owner never deletes it.
#pragma once
#include <cstdint>
#include <string>

#include "meter/rateMeter.h"
#include "platform/win32.h"
#include "platform/winHandles.h"
#include "popup/itemText.h"
#include "popup/popupFigures.h"

class StatPopup {
 public:
  // Creates the hidden popup from the dialog resource of the program's module
  // (GetModuleHandleW(NULL)) and returns it; the caller stores it in *ownerSlot.
  // It is filled from `figures` at once, and at every Refresh. Returns nullptr
  // and leaves nothing behind when the dialog cannot be created.
  static StatPopup* Create(StatPopup** ownerSlot, PopupFiguresSource figures);

  // On every tray mouse-move: re-anchors the cursor; once shown, restarts the
  // hover period and cancels a running fade.
  void KeepAlive();
  // On a tray left click: shows a hidden popup without waiting for the hover tick.
  void ShowNow();
  // On a tray right click: a popup still waiting for its hover tick closes,
  // so it cannot open over the menu. A shown one stays.
  void DropIfHidden();
  // Shows what the figures give now. The shell calls it every
  // kRefreshPeriodMs, after it took the counters; the rates are per that period.
  void Refresh();

  // Read-only views for the tests.
  HWND Window() const { return hwnd; }
  bool IsShown() const { return shown; }
  bool IsFading() const { return fading; }
  bool IsPinned() const { return pinned; }
  int Alpha() const { return alpha; }

  StatPopup(const StatPopup&) = delete;
  StatPopup& operator=(const StatPopup&) = delete;

 private:
  StatPopup(StatPopup** slot, PopupFiguresSource figures);
  ~StatPopup();

  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnTimer(WPARAM id);
  void RefreshMonth(const PopupMonth& month);
  INT_PTR HoverTick();
  void OnDeactivate();
  void Close();
  void ApplyAlpha();

  StatPopup** ownerSlot;
  PopupFiguresSource figures;
  HWND hwnd = nullptr;
  bool shown = false;
  bool fading = false;
  bool pinned = false;
  int16_t alpha = 220;
  POINT anchor{};
  RateMeter freeMeter;
  RateMeter paidMeter;
  ItemText paidAmount;  // the four values, each set only when it changes
  ItemText freeAmount;
  ItemText paidRate;
  ItemText freeRate;
  ItemText countedShare;  // of what the interface received
  ItemText monthPaid;     // the billing month's group
  ItemText monthFree;
  ItemText monthLeft;
  bool leftShown = false;  // the "Осталось:" row, shown with a budget
  UniqueBitmap pinGlyph;   // the caption button only borrows it; freed after the window
};

// Top-left corner of the last popup at the moment it was destroyed; (-1, -1)
// until then. The next popup opens there.
POINT StatPopupRememberedPos();
