#include "popup/popupLogic.h"

HoverDecision DecideHoverTick(PopupFlags flags, int16_t alpha, ScreenPoint anchor,
                              ScreenPoint cursor, ScreenRect window) {
  const bool moved = cursor.x != anchor.x || cursor.y != anchor.y;
  if (!flags.shown) {
    return {moved ? HoverAction::Close : HoverAction::Show, alpha};
  }
  if (flags.fading) {
    const auto next = static_cast<int16_t>(alpha - kFadeDecrement);
    if (next > kLastVisibleAlpha) return {HoverAction::FadeStep, next};
    return {HoverAction::Close, next};
  }
  if (!RectContains(window, cursor) && !flags.pinned && moved) {
    return {HoverAction::StartFade, alpha};
  }
  return {HoverAction::None, alpha};
}

bool DeactivationStartsFade(PopupFlags flags) { return flags.shown && !flags.pinned; }

bool ClientClickCloses(PopupFlags flags) { return !flags.pinned; }
