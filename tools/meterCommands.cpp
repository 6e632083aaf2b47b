// lumvex-tool amount, rate and meter: the popup's formatters and rate meter.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "meter/amountFormat.h"
#include "meter/rateMeter.h"
#include "platform/textCodec.h"
#include "toolCommand.h"

namespace {

bool ParseDouble(const char* text, double* value) {
  char* end = nullptr;
  // strtod reports overflow through errno but never clears it, so a stale ERANGE would reject a
  // good number.
  errno = 0;
  *value = std::strtod(text, &end);
  // No number leaves end at text, "5x" leaves it on the x, and an out-of-range value sets errno;
  // each is refused.
  return end != text && *end == '\0' && errno == 0;
}

bool ParseReading(const char* text, uint64_t* value) {
  if (*text < '0' || *text > '9') return false;  // strtoull would accept "-1"
  char* end = nullptr;
  errno = 0;
  *value = std::strtoull(text, &end, 10);
  // The digit check above guarantees that something was converted, so only trailing characters and
  // values above 2^64 - 1 remain to be caught.
  return *end == '\0' && errno == 0;
}

int RunFormatter(int argc, char** argv, std::string (*format)(double)) {
  double value = 0;
  if (argc != 2 || !ParseDouble(argv[1], &value)) return ToolUsage();
  std::printf("%s\n", Utf8FromCp1251(format(value)).c_str());
  return 0;
}

int RunAmount(int argc, char** argv) { return RunFormatter(argc, argv, FormatAmount); }
int RunRate(int argc, char** argv) { return RunFormatter(argc, argv, FormatRate); }

int RunMeter(int argc, char** argv) {
  RateMeter meter;
  for (int i = 1; i < argc; ++i) {
    uint64_t reading = 0;
    // One bad reading ends the run before anything is printed, even if earlier ones were already
    // sampled.
    if (!ParseReading(argv[i], &reading)) return ToolUsage();
    meter.Sample(reading);
  }
  std::printf("%" PRIu64 "\n", static_cast<uint64_t>(meter.Average()));
  return 0;
}

RegisterToolCommand g_amountReg{{"amount", "VALUE", RunAmount}};
RegisterToolCommand g_rateReg{{"rate", "VALUE", RunRate}};
RegisterToolCommand g_meterReg{{"meter", "R1 R2 ...", RunMeter}};

}  // namespace
