#include "popup/statPopup.h"

#include <new>

#include "meter/amountFormat.h"
#include "popup/captionButtons.h"
#include "popup/itemText.h"
#include "popup/popupLogic.h"
#include "popup/popupPlacementWin32.h"
#include "popup/screenGeometryWin32.h"
#include "resources/popupIds.h"
#include "texts/texts.h"

namespace {

constexpr int kPinButtonId = 2;

POINT g_rememberedPos{-1, -1};

POINT CursorPos() {
  POINT p{};
  GetCursorPos(&p);
  return p;
}

}  // namespace

POINT StatPopupRememberedPos() { return g_rememberedPos; }

StatPopup* StatPopup::Create(StatPopup** slot, PopupFiguresSource figures) {
  auto* popup = new (std::nothrow) StatPopup(slot, figures);
  // The constructor cannot return a failure, so a null hwnd reports it; a failed allocation also
  // ends in nullptr.
  if (popup && !popup->hwnd) {
    delete popup;
    return nullptr;
  }
  return popup;
}

StatPopup::StatPopup(StatPopup** slot, PopupFiguresSource figures) : ownerSlot(slot), figures(figures) {
  HINSTANCE module = GetModuleHandleW(nullptr);
  // L"" makes the resource script's name a UTF-16 one.
  hwnd = CreateDialogParamW(module, L"" POPUP_DIALOG_NAME, nullptr, &StatPopup::DialogProc, 0);
  if (!hwnd) return;  // Create discards the object; nothing else was made

  pinGlyph.Reset(LoadBitmapW(module, MAKEINTRESOURCEW(IDB_PIN)));
  InstallCaptionButton(hwnd, kPinButtonId, 0, pinGlyph.Get());
  ApplyAlpha();
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  anchor = CursorPos();
  paidAmount.Attach(hwnd, IDC_PAID_AMOUNT);
  freeAmount.Attach(hwnd, IDC_FREE_AMOUNT);
  paidRate.Attach(hwnd, IDC_PAID_RATE);
  freeRate.Attach(hwnd, IDC_FREE_RATE);
  countedShare.Attach(hwnd, IDC_COUNTED);
  monthPaid.Attach(hwnd, IDC_MONTH_PAID);
  monthFree.Attach(hwnd, IDC_MONTH_FREE);
  monthLeft.Attach(hwnd, IDC_MONTH_LEFT);

  const POINT at = PopupOpeningPosition(hwnd, g_rememberedPos);
  SetWindowPos(hwnd, HWND_TOPMOST, at.x, at.y, 0, 0, SWP_NOSIZE);

  SetTimer(hwnd, TIMER_HOVER, kHoverPeriodMs, nullptr);
  Refresh();  // amounts filled before the first show
}

StatPopup::~StatPopup() {
  if (hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    g_rememberedPos = {r.left, r.top};
    // Messages sent while the window goes down must not reach this object.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
  }
  // pinGlyph goes after the window, which draws with it until it is destroyed.
}

void StatPopup::ApplyAlpha() { SetLayeredWindowAttributes(hwnd, 0, static_cast<BYTE>(alpha & 0xFF), LWA_ALPHA); }

void StatPopup::KeepAlive() {
  anchor = CursorPos();
  // A hidden popup keeps its running timer and gets only the new anchor, so it shows if the cursor
  // has not left that point by the next tick.
  if (!shown) return;
  // A pinned popup neither fades nor closes by the hover rule: it needs no hover tick.
  if (pinned) KillTimer(hwnd, TIMER_HOVER);
  else SetTimer(hwnd, TIMER_HOVER, kHoverPeriodMs, nullptr);
  // The timer has already left the fade period, so only the flag and the opacity remain to be
  // restored.
  if (fading) {
    fading = false;
    alpha = kShownAlpha;
    ApplyAlpha();
  }
}

void StatPopup::ShowNow() {
  if (shown) return;
  // With the anchor at the cursor, the tick sees no movement and answers kShow. It is posted, not
  // sent, so this call cannot itself delete the popup.
  anchor = CursorPos();
  PostMessageW(hwnd, WM_TIMER, TIMER_HOVER, 0);
}

void StatPopup::DropIfHidden() {
  if (!shown) Close();
}

void StatPopup::Close() {
  KillTimer(hwnd, TIMER_HOVER);
  *ownerSlot = nullptr;
  delete this;
}

void StatPopup::Refresh() {
  const PopupFigures now = figures();
  const uint64_t paidBytes = now.session.paid;
  const uint64_t freeBytes = now.session.free;
  paidAmount.Set(FormatAmount(static_cast<double>(paidBytes)));
  freeAmount.Set(FormatAmount(static_cast<double>(freeBytes)));
  paidMeter.Sample(paidBytes);
  freeMeter.Sample(freeBytes);
  paidRate.Set(FormatRate(2 * paidMeter.Average()));
  freeRate.Set(FormatRate(2 * freeMeter.Average()));
  countedShare.Set(now.countedShare ? std::to_string(*now.countedShare) + "%" : std::string(texts::kShareUnknown));
  RefreshMonth(now.month);
}

void StatPopup::RefreshMonth(const PopupMonth& month) {
  monthPaid.Set(FormatAmount(static_cast<double>(month.paid)));
  monthFree.Set(FormatAmount(static_cast<double>(month.free)));
  monthLeft.Set(month.budgetSet ? FormatAmount(static_cast<double>(month.left)) : std::string());
  if (month.budgetSet == leftShown) return;
  leftShown = month.budgetSet;
  for (int id : {IDC_MONTH_LEFT_LABEL, IDC_MONTH_LEFT})
    ShowWindow(GetDlgItem(hwnd, id), leftShown ? SW_SHOWNA : SW_HIDE);
}

INT_PTR StatPopup::HoverTick() {
  const POINT cursor = CursorPos();
  RECT w{};
  GetWindowRect(hwnd, &w);
  // The flags are filled by position, so this order must match PopupFlags.
  const HoverDecision d =
      DecideHoverTick({shown, fading, pinned}, alpha, ToScreenPoint(anchor), ToScreenPoint(cursor), ToScreenRect(w));
  switch (d.action) {
    case HoverAction::kClose: Close(); return TRUE;
    case HoverAction::kShow:
      ShowWindow(hwnd, SW_SHOW);
      // SC_HOTKEY asks the system to activate the window named in lParam.
      SendMessageW(hwnd, WM_SYSCOMMAND, SC_HOTKEY, reinterpret_cast<LPARAM>(hwnd));
      SetActiveWindow(hwnd);
      // Set after the calls above, so a deactivation arriving during them starts no fade.
      shown = true;
      break;
    case HoverAction::kFadeStep:
      alpha = d.alpha;
      ApplyAlpha();
      SetTimer(hwnd, TIMER_HOVER, kFadePeriodMs, nullptr);
      break;
    case HoverAction::kStartFade:
      // The opacity stays as it is until the first fade tick, 40 ms later.
      fading = true;
      SetTimer(hwnd, TIMER_HOVER, kFadePeriodMs, nullptr);
      break;
    case HoverAction::kNone: break;
  }
  return TRUE;
}

INT_PTR StatPopup::OnTimer(WPARAM id) {
  if (id == TIMER_HOVER) return HoverTick();
  return TRUE;
}

void StatPopup::OnDeactivate() {
  if (!DeactivationStartsFade({shown, fading, pinned})) return;
  fading = true;
  SetTimer(hwnd, TIMER_HOVER, kFadePeriodMs, nullptr);
}

INT_PTR CALLBACK StatPopup::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  auto* self = reinterpret_cast<StatPopup*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return FALSE;  // still being created, or going down
  switch (message) {
    case WM_TIMER: return self->OnTimer(wParam);
    case WM_ACTIVATE:
      // The high word is nonzero for a minimized window, so a whole zero means WA_INACTIVE on one
      // that is not minimized.
      if (wParam == 0) self->OnDeactivate();
      return TRUE;
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
      // Moving over the popup rescues it from a fade; otherwise the hover timer is left
      // undisturbed.
      if (self->fading) self->KeepAlive();
      return TRUE;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      if (ClientClickCloses({self->shown, self->fading, self->pinned})) self->Close();
      return TRUE;
    case WM_CLOSE: self->Close(); return TRUE;
    case WM_CAPTIONBUTTON:
      // Must come before KeepAlive, which reads it to stop the hover timer when pinned or restart
      // it when released.
      self->pinned = wParam != 0;
      self->KeepAlive();
      return FALSE;
    case WM_MOVING: self->KeepAlive(); return FALSE;
    case WM_MOVE:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP: return TRUE;
    default: return FALSE;
  }
}
