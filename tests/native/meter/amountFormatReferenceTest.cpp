// Checks the digit conversion against glibc's exact decimal expansion
// (printf prints every digit of a double), rounded half away from zero.
#include "meter/amountFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace {

// Rounds the exact expansion of value (>= 1) to `decimals` fraction digits.
std::string Reference(double value, int decimals) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.80f", value);
  std::string s(buf);
  const size_t dot = s.find('.');
  std::string digits = s.substr(0, dot) + s.substr(dot + 1, static_cast<size_t>(decimals));
  const bool up = s[dot + 1 + static_cast<size_t>(decimals)] >= '5';
  size_t intDigits = dot;
  if (up) {
    size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(digits.begin(), '1');
      ++intDigits;
    } else {
      ++digits[i - 1];
    }
  }
  return digits.substr(0, intDigits) + "," + digits.substr(intDigits);
}

int Scale(double& v, int units) {
  int index = 0;
  while (v >= 1024 && index + 1 < units) v /= 1024, ++index;
  return index;
}

std::string ReferenceAmount(double bytes) {
  double v = bytes;
  Scale(v, 5);                            // Б to Т
  if (v >= 1024) return Reference(v, 1);  // past Т: one decimal
  int intDigits = v >= 1000 ? 4 : v >= 100 ? 3 : v >= 10 ? 2 : 1;
  std::string text = Reference(v, 5 - intDigits);
  if (text.size() == 7) text.pop_back();  // carry to a new digit: keep five
  if (v < 10) text.pop_back();
  return text;
}

std::string Number(const std::string& text) {  // strips the unit
  return text.substr(0, text.find_first_not_of("0123456789,"));
}

TEST(FormatReference, AmountsAndRatesMatchExactRounding) {
  std::mt19937_64 random(20261220);
  for (int i = 0; i < 200000; ++i) {
    // whole byte counts of every magnitude, and small ones densely
    const uint64_t raw = i < 70000 ? static_cast<uint64_t>(i + 1) : random() >> (random() % 64);
    if (raw == 0) continue;
    const double bytes = static_cast<double>(raw);
    ASSERT_EQ(Number(FormatAmount(bytes)), ReferenceAmount(bytes)) << raw;
    double v = bytes;
    Scale(v, 4);  // Б/с to ГБ/c
    ASSERT_EQ(Number(FormatRate(bytes)), Reference(v, 2)) << raw;
  }
}

}  // namespace
