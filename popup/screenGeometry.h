// Points and rectangles in screen pixels, shaped like the platform's POINT and
// RECT so the portable decisions can be tested without a window system.
#pragma once
#include <cstdint>

struct ScreenPoint {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

struct ScreenRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// Same rule as PtInRect: the right and bottom edges lie outside.
constexpr bool RectContains(const ScreenRect& r, ScreenPoint p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
