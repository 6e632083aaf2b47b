/*
 * Checks how a month's networks and programs become lines, and how those lines become list text
 * and CSV. The lines are built once from the month, and both texts take the total separately, so a
 * share is measured against the caller's figure and not the sum of the lines.
 */
#include "usage/breakdownView.h"

#include <gtest/gtest.h>

#include "meter/amountFormat.h"
#include "platform/textCodec.h"
#include "texts/texts.h"

namespace {

std::uint64_t V4(unsigned a, unsigned b, unsigned c) {
  const unsigned char s[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                              static_cast<unsigned char>(c), 0};
  return NetworkKeyV4(s);
}

TEST(BreakdownView, NetworksThenProgramsLargestFirstWithTheirShares) {
  MonthBreakdown month;
  month.networks.Add(V4(198, 51, 100), 300);
  month.networks.Add(V4(192, 0, 2), 1500);
  month.programs.Add("", 200);
  month.programs.Add("firefox.exe", 1600);
  // Kinds are not mixed by size: firefox.exe has more bytes than either network yet follows both.
  // The empty program name turns into the text for an unknown one.
  const std::vector<SourceLine> lines = SourceLines(month);
  const std::string unknown = Utf8FromCp1251(texts::kUnknownProgram);
  EXPECT_EQ(lines, (std::vector<SourceLine>{
                       {SourceKind::kNetwork, "192.0.2.0/24", V4(192, 0, 2), 1500},
                       {SourceKind::kNetwork, "198.51.100.0/24", V4(198, 51, 100), 300},
                       {SourceKind::kProgram, "firefox.exe", 0, 1600},
                       {SourceKind::kProgram, unknown, 0, 200},
                   }));
  // 1500 of 2000 is 75,0 %, although the networks add up to only 1800.
  EXPECT_EQ(SourceListText(lines[0], 2000), "192.0.2.0/24\t" + Utf8FromCp1251(FormatAmount(1500)) + "\t75,0 %");
  // The file begins with a UTF-8 byte order mark and gives plain byte counts, not formatted
  // amounts.
  EXPECT_EQ(SourcesCsv(lines, 2000), "\xEF\xBB\xBF" + Utf8FromCp1251(texts::kCsvKind) + ";" +
                                         Utf8FromCp1251(texts::kCsvSource) + ";" + Utf8FromCp1251(texts::kCsvPaid) +
                                         ";" + Utf8FromCp1251(texts::kCsvShare) + "\r\n" +
                                         Utf8FromCp1251(texts::kCsvNetwork) + ";192.0.2.0/24;1500;75,0\r\n" +
                                         Utf8FromCp1251(texts::kCsvNetwork) + ";198.51.100.0/24;300;15,0\r\n" +
                                         Utf8FromCp1251(texts::kCsvProgram) + ";firefox.exe;1600;80,0\r\n" +
                                         Utf8FromCp1251(texts::kCsvProgram) + ";" + unknown + ";200;10,0\r\n");
}

// A zero total gives 0,0 instead of dividing by zero. The UINT64_MAX case would catch a share
// computed by multiplying the bytes first, which would overflow.
TEST(BreakdownView, SharesRoundDownAndStopAtAHundred) {
  struct Case {
    std::uint64_t bytes, total;
    const char* text;
  } cases[] = {
      {0, 0, "0,0 %"},       {5, 0, "0,0 %"},         {1, 3, "33,3 %"},        {2, 3, "66,6 %"},
      {999, 1000, "99,9 %"}, {1000, 1000, "100,0 %"}, {1200, 1000, "100,0 %"}, {UINT64_MAX / 2, UINT64_MAX, "49,9 %"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShareText(c.bytes, c.total), c.text) << c.bytes << "/" << c.total;
}

TEST(BreakdownView, ANameWithTheSeparatorIsQuoted) {
  // The separator forces quotes around the name, and each quote inside it is doubled.
  const std::string csv = SourcesCsv({{SourceKind::kProgram, "a;\"b\".exe", 0, 1}}, 1);
  EXPECT_NE(csv.find(";\"a;\"\"b\"\".exe\";1;100,0\r\n"), std::string::npos) << csv;
}

TEST(BreakdownView, AtMostSoManyOfEach) {
  MonthBreakdown month;
  // Counts rise with i, so the ten networks cut are the smallest. V4 narrows i to a byte, so
  // beyond 256 networks the keys would repeat.
  for (unsigned i = 0; i < kShownSources + 10; ++i) month.networks.Add(V4(10, 0, i), i + 1);
  const std::vector<SourceLine> lines = SourceLines(month);
  EXPECT_EQ(lines.size(), kShownSources);
  EXPECT_EQ(lines.front().bytes, kShownSources + 10);
}

}  // namespace
