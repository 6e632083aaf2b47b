// Exact CP1251 texts; Б=\xC1 К=\xCA М=\xCC Г=\xC3 Т=\xD2, Cyrillic с=\xF1.
#include "meter/amountFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr double kKi = 1024.0, kMi = kKi * kKi, kGi = kMi * kKi;

struct Row {
  double value;
  const char* text;
};

TEST(FormatAmount, Table) {
  const Row rows[] = {
      {0, "\xED\xE5\xF2"},
      {0.999, "\xED\xE5\xF2"},
      {1, "1,000\xC1"},
      {10, "10,000\xC1"},
      {512, "512,00\xC1"},
      {1023, "1023,0\xC1"},
      {1024, "1,000\xCA"},
      {1536, "1,500\xCA"},
      {10 * kKi - 1, "9,999\xCA"},
      {kMi - 1, "1024,0\xCA"},  // rounds up to 1024 in the lower unit
      {kMi, "1,000\xCC"},
      {10 * kMi - 1, "10,00\xCC"},  // below 10 before rounding: four digits
      {100 * kMi + kMi / 2, "100,50\xCC"},
      {5 * kGi, "5,000\xC3"},
      {3 * kGi * kKi, "3,000\xD2"},
      {9.22337203685477580e18, "8388608,0\xD2"},   // 2^63 - 1 as a double
      {18446744073709551615.0, "16777216,0\xD2"},  // largest 64-bit counter
      {std::ldexp(1.0, 70), "1073741824,0\xD2"},
      // the fifth digit below 10 is cut, not rounded: 1.0625 K
      {1088, "1,062\xCA"},
      // exactly halfway at five digits: 100.125 M rounds away from zero
      {104988672, "100,13\xCC"},
      // beyond the last unit the number keeps growing, one decimal
      {std::ldexp(1.0, 90), "1125899906842624,0\xD2"},
      {1e60, "909494701772928191882906773638768633612603490304,0\xD2"},
      {std::numeric_limits<double>::quiet_NaN(), "\xED\xE5\xF2"},
      {std::numeric_limits<double>::infinity(), "\xED\xE5\xF2"},
      {-5, "\xED\xE5\xF2"},
  };
  for (const Row& r : rows) EXPECT_EQ(FormatAmount(r.value), r.text) << r.value;
}

// The edges of every unit for both formatters, up to the largest counter:
// past the last unit the figure grows in it, never in a letter beyond.
TEST(FormatAmountAndRate, EdgesOfEveryUnit) {
  const struct {
    double value;
    const char* amount;
    const char* rate;
  } rows[] = {
      {0, "\xED\xE5\xF2", ""},
      {1, "1,000\xC1", "1,00\xC1/\xF1"},
      {1023, "1023,0\xC1", "1023,00\xC1/\xF1"},
      {1024, "1,000\xCA", "1,00\xCA\xC1/\xF1"},
      {1025, "1,001\xCA", "1,00\xCA\xC1/\xF1"},  // rounded at five digits, then cut
      {kMi - 1, "1024,0\xCA", "1024,00\xCA\xC1/\xF1"},
      {kMi, "1,000\xCC", "1,00\xCC\xC1/c"},
      {kGi - 1, "1024,0\xCC", "1024,00\xCC\xC1/c"},
      {kGi, "1,000\xC3", "1,00\xC3\xC1/c"},
      {kGi * kKi - 1, "1024,0\xC3", "1024,00\xC3\xC1/c"},
      {kGi * kKi, "1,000\xD2", "1024,00\xC3\xC1/c"},
      {kGi * kMi - 1, "1024,0\xD2", "1048576,00\xC3\xC1/c"},
      {kGi * kMi, "1024,0\xD2", "1048576,00\xC3\xC1/c"},
      {kGi * kGi, "1048576,0\xD2", "1073741824,00\xC3\xC1/c"},
      {std::ldexp(1.0, 63), "8388608,0\xD2", "8589934592,00\xC3\xC1/c"},
      {18446744073709551615.0, "16777216,0\xD2", "17179869184,00\xC3\xC1/c"},  // 2^64 - 1
  };
  for (const auto& r : rows) {
    EXPECT_EQ(FormatAmount(r.value), r.amount) << r.value;
    EXPECT_EQ(FormatRate(r.value), r.rate) << r.value;
  }
}

TEST(FormatRate, Table) {
  const Row rows[] = {
      {0, ""},
      {0.5, ""},
      {2, "2,00\xC1/\xF1"},
      {10, "10,00\xC1/\xF1"},
      {1022, "1022,00\xC1/\xF1"},
      {1024, "1,00\xCA\xC1/\xF1"},
      {1536, "1,50\xCA\xC1/\xF1"},
      {3000, "2,93\xCA\xC1/\xF1"},
      {10238, "10,00\xCA\xC1/\xF1"},  // carry into a new integer digit
      {kMi - 2, "1024,00\xCA\xC1/\xF1"},
      {kMi, "1,00\xCC\xC1/c"},
      {4294967294.0, "4,00\xC3\xC1/c"},
      // exactly halfway at two decimals: 1.125 K rounds away from zero
      {1152, "1,13\xCA\xC1/\xF1"},
      {1408, "1,38\xCA\xC1/\xF1"},
      // from 1024^4 up the number keeps growing in the last unit
      {std::ldexp(1.0, 40), "1024,00\xC3\xC1/c"},
      {std::ldexp(1.0, 100), "1180591620717411303424,00\xC3\xC1/c"},
      {std::numeric_limits<double>::quiet_NaN(), ""},
      {std::numeric_limits<double>::infinity(), ""},
  };
  for (const Row& r : rows) EXPECT_EQ(FormatRate(r.value), r.text) << r.value;
}

}  // namespace
