// Where a window was and how large, as the registry keeps it, and where it
// opens again: whole on a monitor that is there, at the size it had for the
// DPI it opens at. Portable; app/historyWindow.cpp makes the calls.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// Beside the other settings under "Software\Lumvex\".
inline constexpr char kHistoryPlaceValue[] = "HistoryWindow";

// The outer rectangle in screen pixels and the DPI it was measured at.
struct WindowPlace {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  unsigned dpi = 96;
  bool operator==(const WindowPlace&) const = default;
};

// REG_BINARY of 20 bytes: left, top, width, height, dpi, each 32-bit
// little-endian (left and top signed: monitors left of or above the primary
// one have negative coordinates).
constexpr std::uint32_t kPlaceValueType = 3;  // REG_BINARY
std::vector<unsigned char> EncodePlace(const WindowPlace& place);
// Anything but such a value with a positive size and a DPI from 48 to 960 is
// no place: the window opens where it would the first time.
std::optional<WindowPlace> DecodePlace(std::uint32_t type, const std::vector<unsigned char>& data);

struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// The place at `dpi` (its size scaled from the DPI it was saved at), inside
// `workArea`: moved in where it sticks out, and shrunk where it is larger,
// though never below `minWidth` x `minHeight` unless the work area is smaller.
WindowPlace FitPlace(WindowPlace place, unsigned dpi, ScreenRect workArea, int minWidth, int minHeight);
// `width` x `height` centred in `workArea` (then fitted as above).
WindowPlace CentredPlace(ScreenRect workArea, int width, int height, unsigned dpi);
