/*
 * Checks how a window's position is stored as bytes and how a stored one is fitted to the screen
 * it opens on. Encoding and decoding must be exact inverses for a valid place, and decoding must
 * refuse data of another type, length or range. Fitting scales the size between DPIs, applies a
 * least size, then keeps the window within the work area.
 */
#include "app/windowPlace.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(WindowPlace, TwentyBytesLittleEndianAndNothingElse) {
  const WindowPlace place{-1280, 20, 600, 420, 144};
  // Five 32-bit fields, lowest byte first: -1280 is 0xFFFFFB00 and so starts 00 FB, 600 is 0x0258,
  // and 420 is 0x01A4.
  const std::vector<unsigned char> data = EncodePlace(place);
  EXPECT_EQ(data, (std::vector<unsigned char>{0x00, 0xFB, 0xFF, 0xFF, 20, 0, 0,   0, 0x58, 0x02,
                                              0,    0,    0xA4, 0x01, 0,  0, 144, 0, 0,    0}));
  EXPECT_EQ(DecodePlace(kPlaceValueType, data), place);

  struct Case {
    const char* what;
    std::uint32_t type;
    std::vector<unsigned char> data;
  };
  std::vector<unsigned char> shorter = data, longer = data;
  shorter.pop_back();
  longer.push_back(0);
  const Case refused[] = {
      {"a DWORD", 4, data},
      {"19 bytes", kPlaceValueType, shorter},
      {"21 bytes", kPlaceValueType, longer},
      {"no width", kPlaceValueType, EncodePlace({0, 0, 0, 420, 96})},
      {"a negative height", kPlaceValueType, EncodePlace({0, 0, 600, -5, 96})},
      {"DPI 0", kPlaceValueType, EncodePlace({0, 0, 600, 420, 0})},
      {"DPI 2000", kPlaceValueType, EncodePlace({0, 0, 600, 420, 2000})},
  };
  for (const Case& c : refused) EXPECT_FALSE(DecodePlace(c.type, c.data)) << c.what;
}

TEST(WindowPlace, OpensWholeOnTheWorkAreaAtItsDpi) {
  const ScreenRect work{0, 0, 800, 570};
  struct Case {
    const char* what;
    WindowPlace saved;
    unsigned dpi;
    ScreenRect area;
    WindowPlace expected;
  };
  // Only the size scales with the DPI: 400x300 saved at 96 becomes 600x450 at 144, while the
  // corner stays at 10,10. A window off to the right moves to 800 - 600 = 200. Where the least
  // size and the area conflict, the area wins.
  const Case cases[] = {
      {"inside: as it was", {100, 50, 600, 420, 96}, 96, work, {100, 50, 600, 420, 96}},
      {"off to the right", {5000, 50, 600, 420, 96}, 96, work, {200, 50, 600, 420, 96}},
      {"above and left", {-900, -300, 600, 420, 96}, 96, work, {0, 0, 600, 420, 96}},
      {"larger than the area", {10, 10, 2000, 1500, 96}, 96, work, {0, 0, 800, 570, 96}},
      {"saved at 96, opens at 144", {10, 10, 400, 300, 96}, 144, work, {10, 10, 600, 450, 144}},
      {"saved at 192, opens at 96", {10, 10, 1200, 840, 192}, 96, work, {10, 10, 600, 420, 96}},
      {"too small: the least size", {10, 10, 50, 40, 96}, 96, work, {10, 10, 420, 300, 96}},
      {"least size larger than the area", {10, 10, 50, 40, 96}, 96, {0, 0, 400, 250}, {0, 0, 400, 250, 96}},
      {"a monitor left of the primary",
       {-1000, 100, 600, 420, 96},
       96,
       {-1280, 0, 0, 1024},
       {-1000, 100, 600, 420, 96}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WindowPlace got = FitPlace(c.saved, c.dpi, c.area, 420, 300);
    EXPECT_EQ(got, c.expected) << got.left << ',' << got.top << ' ' << got.width << 'x' << got.height;
  }
  // Half the spare room goes on each side: (800 - 600) / 2 = 100 and (570 - 420) / 2 = 75.
  EXPECT_EQ(CentredPlace(work, 600, 420, 96), (WindowPlace{100, 75, 600, 420, 96}));
  EXPECT_EQ(CentredPlace({0, 0, 500, 400}, 600, 420, 96), (WindowPlace{0, 0, 500, 400, 96}));
}

}  // namespace
