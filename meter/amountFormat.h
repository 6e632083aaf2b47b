// Texts of the popup's amounts and rates: scaled by powers of 1024, decimal
// comma, unit right after the number, code page 1251 bytes.
#pragma once

#include <string>

// Byte count: five significant digits (four below 10), e.g. "1,500К";
// "нет" below 1. Beyond the last unit, Т (1024^5 bytes and up), the number
// keeps growing in it with one decimal.
std::string FormatAmount(double bytes);

// Bytes per second with two decimals, e.g. "2,93КБ/с"; empty below 1. From
// 1024^4 up the number keeps growing in "ГБ/c".
std::string FormatRate(double bytesPerSecond);

// Values that are not finite (NaN, infinity) give the texts for "below 1".
