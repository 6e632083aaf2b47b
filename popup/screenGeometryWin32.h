// Conversions between the platform's POINT and RECT and their portable forms.
#pragma once
#include "platform/win32.h"
#include "popup/screenGeometry.h"

inline ScreenPoint ToScreenPoint(POINT p) { return {static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)}; }

inline ScreenRect ToScreenRect(const RECT& r) {
  return {static_cast<int32_t>(r.left), static_cast<int32_t>(r.top), static_cast<int32_t>(r.right),
          static_cast<int32_t>(r.bottom)};
}

inline RECT ToRect(const ScreenRect& r) { return {r.left, r.top, r.right, r.bottom}; }
