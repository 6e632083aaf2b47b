// The popup's decisions that need no window: when a hover tick shows, closes,
// starts or steps a fade, and when deactivation starts a fade (where a new
// popup opens: popupPlacement.h). The window code in statPopup.cpp only
// carries them out.
#pragma once
#include <cstdint>

#include "popup/screenGeometry.h"

constexpr unsigned TIMER_HOVER = 52;
constexpr unsigned kRefreshPeriodMs = 500;  // between two refreshes the shell gives
constexpr unsigned kHoverPeriodMs = 1000;
constexpr unsigned kFadePeriodMs = 40;

constexpr int16_t kShownAlpha = 220;
constexpr int16_t kFadeDecrement = 10;
// A fade step that would leave this opacity or less closes the popup instead.
constexpr int16_t kLastVisibleAlpha = 9;

struct PopupFlags {
  bool shown = false;
  bool fading = false;
  bool pinned = false;
};

enum class HoverAction {
  kNone,       // shown and staying
  kShow,       // hidden, cursor rested: make it visible
  kClose,      // hidden and the cursor moved, or the fade ran out
  kStartFade,  // switch the hover timer to the fade period
  kFadeStep,   // apply `alpha` and keep the fade period
};

struct HoverDecision {
  HoverAction action = HoverAction::kNone;
  int16_t alpha = kShownAlpha;  // the opacity after the tick
};

HoverDecision DecideHoverTick(PopupFlags flags, int16_t alpha, ScreenPoint anchor, ScreenPoint cursor,
                              ScreenRect window);

// Losing activation fades a visible, unpinned popup.
bool DeactivationStartsFade(PopupFlags flags);

// A click into the client area closes the popup unless it is pinned.
bool ClientClickCloses(PopupFlags flags);
