/*
 * Turns a window place into a fixed 20-byte value and back, and fits a place to a work area.
 * DecodePlace checks a stored value's form but not whether it is still on a screen; FitPlace does
 * that part, scaling the size first and then fitting each axis by itself. CentredPlace ends in the
 * same fitting, so a window larger than the area is shrunk too.
 */
#include "windowPlace.h"

#include <algorithm>

namespace {

constexpr std::size_t kPlaceValueSize = 20;
constexpr unsigned kLowestDpi = 48, kHighestDpi = 960;

void Put(std::vector<unsigned char>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

std::uint32_t Get(const unsigned char* in) {
  return std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8 | std::uint32_t{in[2]} << 16 | std::uint32_t{in[3]} << 24;
}

int Signed(std::uint32_t value) { return static_cast<int>(static_cast<std::int32_t>(value)); }

int ScaleToDpi(int length, unsigned from, unsigned to) {
  // The product is taken in 64 bits so it cannot overflow before the division; the fraction is
  // dropped.
  return static_cast<int>(static_cast<long long>(length) * to / from);
}

// One axis: the length no larger than the room (nor smaller than the least,
// while there is room for that), the start moved so the whole is inside.
void Fit(int& start, int& length, int roomStart, int roomEnd, int least) {
  const int room = roomEnd - roomStart;
  length = std::max(length, std::min(least, room));
  length = std::min(length, room);
  // The length must be settled first: being no more than the room, it keeps clamp's upper bound
  // from falling below roomStart. With room 0 to 1000, start 900 and length 300 give start 700.
  start = std::clamp(start, roomStart, roomEnd - length);
}

}  // namespace

std::vector<unsigned char> EncodePlace(const WindowPlace& place) {
  std::vector<unsigned char> data;
  data.reserve(kPlaceValueSize);
  for (const int value : {place.left, place.top, place.width, place.height})
    Put(data, static_cast<std::uint32_t>(value));
  Put(data, place.dpi);
  return data;
}

std::optional<WindowPlace> DecodePlace(std::uint32_t type, const std::vector<unsigned char>& data) {
  // The exact size is checked before the fixed offsets below are read.
  if (type != kPlaceValueType || data.size() != kPlaceValueSize) return std::nullopt;
  const unsigned char* p = data.data();
  WindowPlace place{Signed(Get(p)), Signed(Get(p + 4)), Signed(Get(p + 8)), Signed(Get(p + 12)), Get(p + 16)};
  if (place.width <= 0 || place.height <= 0 || place.dpi < kLowestDpi || place.dpi > kHighestDpi) return std::nullopt;
  return place;
}

WindowPlace FitPlace(WindowPlace place, unsigned dpi, ScreenRect workArea, int minWidth, int minHeight) {
  // A DPI of 0 would divide by zero, so such a place keeps its size.
  if (place.dpi != dpi && place.dpi != 0) {
    place.width = ScaleToDpi(place.width, place.dpi, dpi);
    place.height = ScaleToDpi(place.height, place.dpi, dpi);
  }
  place.dpi = dpi;
  Fit(place.left, place.width, workArea.left, workArea.right, minWidth);
  Fit(place.top, place.height, workArea.top, workArea.bottom, minHeight);
  return place;
}

WindowPlace CentredPlace(ScreenRect workArea, int width, int height, unsigned dpi) {
  const WindowPlace place{workArea.left + (workArea.right - workArea.left - width) / 2,
                          workArea.top + (workArea.bottom - workArea.top - height) / 2, width, height, dpi};
  return FitPlace(place, dpi, workArea, 0, 0);
}
