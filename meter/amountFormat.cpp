#include "meter/amountFormat.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr char kNone[] = "\xED\xE5\xF2";  // "нет"

// One letter per division by 1024, up to Т: the Latin x and X that once
// followed name no unit ("16,000x" for 2^64 bytes), so beyond 1024 Т the
// figure grows in Т, as rates grow in ГБ/c.
constexpr char kAmountUnits[] = {'\xC1', '\xCA', '\xCC', '\xC3', '\xD2'};
constexpr int kAmountUnitCount = sizeof(kAmountUnits);

// The first two end in Cyrillic "с", the last two in Latin "c".
constexpr const char* kRateUnits[] = {"\xC1/\xF1", "\xCA\xC1/\xF1", "\xCC\xC1/c", "\xC3\xC1/c"};
constexpr int kRateUnitCount = sizeof(kRateUnits) / sizeof(kRateUnits[0]);

// Divides by 1024 while the value is at least 1024 and a larger unit exists.
int Scale(double& value, int unitCount) {
  int index = 0;
  while (value >= 1024 && index + 1 < unitCount) {
    value /= 1024;
    ++index;
  }
  return index;
}

// Decimal digits of m * 2^shift, exact.
std::string IntegerDigits(uint64_t m, int shift) {
  std::vector<uint32_t> words;  // little-endian base 2^32
  words.assign(static_cast<size_t>(shift / 32) + 3, 0);
  const int wordShift = shift / 32, bitShift = shift % 32;
  const uint32_t halves[2] = {static_cast<uint32_t>(m), static_cast<uint32_t>(m >> 32)};
  for (int i = 0; i < 2; ++i) {
    const uint64_t part = static_cast<uint64_t>(halves[i]) << bitShift;
    words[wordShift + i] |= static_cast<uint32_t>(part);
    words[wordShift + i + 1] |= static_cast<uint32_t>(part >> 32);
  }
  std::string reversed;
  for (;;) {
    while (!words.empty() && words.back() == 0) words.pop_back();
    if (words.empty()) break;
    uint64_t rest = 0;
    for (size_t i = words.size(); i-- > 0;) {
      const uint64_t cur = (rest << 32) | words[i];
      words[i] = static_cast<uint32_t>(cur / 10);
      rest = cur % 10;
    }
    reversed.push_back(static_cast<char>('0' + rest));
  }
  if (reversed.empty()) reversed = "0";
  return std::string(reversed.rbegin(), reversed.rend());
}

// The digits of a finite value >= 1 rounded to `decimals` fraction digits,
// without a point: all integer digits, then the decimals. *intDigits gets the
// number of integer digits. Works on the exact binary value; a value exactly
// halfway is rounded away from zero.
std::string FixedDigits(double value, int decimals, int* intDigits) {
  int exponent = 0;
  const double fraction = std::frexp(value, &exponent);  // value = fraction * 2^exponent
  const uint64_t m = static_cast<uint64_t>(std::ldexp(fraction, 53));
  const int shift = exponent - 53;  // value = m * 2^shift exactly

  std::string digits;
  bool roundUp = false;
  if (shift >= 0) {
    digits = IntegerDigits(m, shift);
    *intDigits = static_cast<int>(digits.size());
    digits.append(static_cast<size_t>(decimals), '0');
  } else {
    const int s = -shift;  // at most 52 since value >= 1
    const uint64_t one = uint64_t{1} << s;
    uint64_t rest = m & (one - 1);
    digits = IntegerDigits(m >> s, 0);
    *intDigits = static_cast<int>(digits.size());
    for (int i = 0; i < decimals; ++i) {
      rest *= 10;  // below 10 * 2^52: no overflow
      digits.push_back(static_cast<char>('0' + (rest >> s)));
      rest &= one - 1;
    }
    roundUp = rest >= one - rest;  // rest >= half
  }
  if (roundUp) {
    size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(digits.begin(), '1');
      ++*intDigits;
    } else {
      ++digits[i - 1];
    }
  }
  return digits;
}

// Five significant digits of a value in [1, 100000): the digit string and
// the point position counted from the left. A carry into a new leading digit
// moves the point and keeps five digits ("99999" rounds to "10000").
std::string SignificantDigits5(double value, int* point) {
  // Integer digits before rounding decide how many decimals make five.
  int intDigits = 1;
  for (double p = 10; value >= p && intDigits < 5; p *= 10) ++intDigits;
  std::string digits = FixedDigits(value, 5 - intDigits, point);
  digits.resize(5);  // after a carry the sixth digit is a 0
  return digits;
}

std::string Join(const std::string& digits, int point, const char* unit) {
  std::string text = digits.substr(0, static_cast<size_t>(point));
  text += ',';
  text += digits.substr(static_cast<size_t>(point));
  text += unit;
  return text;
}

}  // namespace

std::string FormatAmount(double bytes) {
  if (!(bytes >= 1) || std::isinf(bytes)) return kNone;
  double value = bytes;
  const int index = Scale(value, kAmountUnitCount);
  const char unit[2] = {kAmountUnits[index], '\0'};
  int point = 0;
  if (value >= 1024) {  // past the last unit
    const std::string digits = FixedDigits(value, 1, &point);
    return Join(digits, point, unit);
  }
  std::string digits = SignificantDigits5(value, &point);
  if (value < 10) digits.resize(4);  // cut, not rounded again
  return Join(digits, point, unit);
}

std::string FormatRate(double bytesPerSecond) {
  if (!(bytesPerSecond >= 1) || std::isinf(bytesPerSecond)) return {};
  double value = bytesPerSecond;
  const int index = Scale(value, kRateUnitCount);
  int point = 0;
  const std::string digits = FixedDigits(value, 2, &point);
  return Join(digits, point, kRateUnits[index]);
}
