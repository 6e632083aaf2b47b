/*
 * Chooses the popup's next step purely from the arguments, testing hidden first, then fading, then
 * resting, so the window rectangle matters only for a shown popup that is not fading.
 */
#include "popup/popupLogic.h"

HoverDecision DecideHoverTick(PopupFlags flags, int16_t alpha, ScreenPoint anchor, ScreenPoint cursor,
                              ScreenRect window) {
  const bool moved = cursor.x != anchor.x || cursor.y != anchor.y;
  if (!flags.shown) {
    return {moved ? HoverAction::kClose : HoverAction::kShow, alpha};
  }
  if (flags.fading) {
    // From 220, 21 steps reach 10; the next gives 0 and closes.
    const auto next = static_cast<int16_t>(alpha - kFadeDecrement);
    if (next > kLastVisibleAlpha) return {HoverAction::kFadeStep, next};
    return {HoverAction::kClose, next};
  }
  if (!RectContains(window, cursor) && !flags.pinned && moved) {
    return {HoverAction::kStartFade, alpha};
  }
  return {HoverAction::kNone, alpha};
}

bool DeactivationStartsFade(PopupFlags flags) { return flags.shown && !flags.pinned; }

bool ClientClickCloses(PopupFlags flags) { return !flags.pinned; }
