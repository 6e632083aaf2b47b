// lumvex-tool amount, rate and meter: the popup's formatters and rate meter.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "popup/amountFormat.h"
#include "popup/rateMeter.h"
#include "toolCommand.h"

namespace {

// Code page 1251 bytes 0x80 to 0xBF; 0xC0 to 0xFF are U+0410 to U+044F.
constexpr char16_t kHighHalf[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

std::string AnsiToUtf8(const std::string& ansi) {
  std::string out;
  for (unsigned char c : ansi) {
    char32_t u = c < 0x80 ? c : c < 0xC0 ? kHighHalf[c - 0x80] : 0x0410 + (c - 0xC0);
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

bool ParseDouble(const char* text, double* value) {
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(text, &end);
  return end != text && *end == '\0' && errno == 0;
}

bool ParseReading(const char* text, uint64_t* value) {
  if (*text < '0' || *text > '9') return false;  // strtoull would accept "-1"
  char* end = nullptr;
  errno = 0;
  *value = std::strtoull(text, &end, 10);
  return *end == '\0' && errno == 0;
}

int RunFormatter(int argc, char** argv, std::string (*format)(double)) {
  double value = 0;
  if (argc != 2 || !ParseDouble(argv[1], &value)) return ToolUsage();
  std::printf("%s\n", AnsiToUtf8(format(value)).c_str());
  return 0;
}

int RunAmount(int argc, char** argv) { return RunFormatter(argc, argv, FormatAmount); }
int RunRate(int argc, char** argv) { return RunFormatter(argc, argv, FormatRate); }

int RunMeter(int argc, char** argv) {
  RateMeter meter;
  for (int i = 1; i < argc; ++i) {
    uint64_t reading = 0;
    if (!ParseReading(argv[i], &reading)) return ToolUsage();
    meter.Sample(reading);
  }
  std::printf("%" PRIu64 "\n", static_cast<uint64_t>(meter.Average()));
  return 0;
}

RegisterToolCommand amountReg{{"amount", "VALUE", RunAmount}};
RegisterToolCommand rateReg{{"rate", "VALUE", RunRate}};
RegisterToolCommand meterReg{{"meter", "R1 R2 ...", RunMeter}};

}  // namespace
