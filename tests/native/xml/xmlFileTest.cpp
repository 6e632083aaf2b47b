// Reading range files: the report and exit of XmlOpenFile, UTF-16 files,
// and files that cannot be read.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "platform/textCodec.h"
#include "xml/xmlRecord.h"
#include "xmlTestUtil.h"

namespace {

std::string Utf16(const std::u16string& s, bool mark) {
  std::string out;
  if (mark) out += "\xFF\xFE";
  for (char16_t u : s) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

// What XmlOpenFile prints, and the exit it asks for (-1: none, it returned).
struct OpenOutcome {
  std::string report;
  int exitCode;
  std::string tree;
};

OpenOutcome Open(const char* path, const char* root) {
  ExitRecorder exits;
  testing::internal::CaptureStdout();
  XmlElement e = XmlOpenFile(path, root);
  OpenOutcome o{testing::internal::GetCapturedStdout(), ExitRecorder::LastCode(), Dump(e)};
  return o;
}

TEST(XmlFile, OpenReportsEveryFailureAndExits) {
  struct Row {
    const char* name;
    const char* bytes;
    const char* report;  // after the first line
  } rows[] = {
      {"syntax.xml", "<RANGES>\n<NET addr=>", "Error: Error: Unexpected token found\nAt line 2, column 12.\n"},
      {"crlf.xml", "<RANGES>\r\n<NET addr=>", "Error: Error: Unexpected token found\nAt line 2, column 12.\n"},
      {"empty.xml", "", "Error: Error: First Tag not found\nAt line 0, column 0.\nTag is 'RANGES'.\n"},
      {"stray.xml", "<RANGES/></X>", "Error: Warning: Unmatched end tag\nAt line 0, column 0.\n"},
      {"declared.xml", "<?xml version='1.0'?></xml>\n<RANGES/>",
       "Error: Error: First Tag not found\nAt line 0, column 0.\nTag is 'RANGES'.\n"},
      {},  // deeper than the reader nests, filled in below
  };
  std::string deep = "<RANGES>";
  for (int i = 0; i < kXmlMaxDepth; ++i) deep += "<a>";
  const std::string deepReport =
      "Error: Error: Elements nested too deeply\nAt line 1, column " + std::to_string(3 * kXmlMaxDepth + 8) + ".\n";
  rows[std::size(rows) - 1] = {"deep.xml", deep.c_str(), deepReport.c_str()};
  for (const Row& row : rows) {
    TempFile file(row.name, row.bytes);
    const OpenOutcome o = Open(file.path(), "RANGES");
    EXPECT_EQ(o.report, "XML Parsing error inside file '" + std::string(file.path()) + "'.\n" + row.report) << row.name;
    EXPECT_EQ(o.exitCode, 255) << row.name;
    EXPECT_EQ(o.tree, "(null)") << row.name;
  }
  const OpenOutcome missing = Open("usr.xml", "RANGES");
  EXPECT_EQ(missing.report, "XML Parsing error inside file 'usr.xml'.\nError: Error: File not found\nAt line 0, column 0.\n");
  EXPECT_EQ(missing.exitCode, 255);

  TempFile good("good.xml", "<?xml version=\"1.0\"?>\r\n<RANGES>\r\n <NET addr=\"1.2.3.4\" free/>\r\n</RANGES>\r\n");
  const OpenOutcome ok = Open(good.path(), "RANGES");
  EXPECT_EQ(ok.report, "");
  EXPECT_EQ(ok.exitCode, -1);
  EXPECT_EQ(ok.tree, "RANGES{NET{@addr=1.2.3.4 @free}}");
}

TEST(XmlFileDeathTest, OpenEndsTheProcessWith255) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(XmlOpenFile("no-such-file.xml", "RANGES"), testing::ExitedWithCode(255), "");
}

TEST(XmlFile, Utf16TextIsConvertedToTheAnsiCodePage) {
  // "<RANGES><NET name="Сеть"/></RANGES>" with a byte-order mark.
  const std::u16string text = u"<RANGES><NET name=\"\u0421\u0435\u0442\u044C\"/></RANGES>";
  TempFile file("utf16.xml", Utf16(text, true));
  XmlParseResult r{};
  XmlElement doc = XmlParseFile(file.path(), nullptr, &r);
  ASSERT_EQ(r.code, XmlOk);
  // The mark becomes a character of its own before the first element.
  EXPECT_EQ(Dump(doc), "#doc{'?' RANGES{NET{@name=\xD1\xE5\xF2\xFC}}}");
}

TEST(XmlFile, OddSizedUtf16FileLosesItsLastByte) {
  // Detection looks at the first 10000 bytes only, so the odd size goes unseen.
  std::u16string text = u"<R>" + std::u16string(6000, u'a') + u"</R><Z";
  std::string bytes = Utf16(text, true) + "c";
  TempFile file("odd.xml", bytes);
  XmlParseResult r{};
  XmlElement doc = XmlParseFile(file.path(), nullptr, &r);
  ASSERT_EQ(r.code, XmlOk);
  ASSERT_EQ(doc.ChildCount(), 2);
  EXPECT_STREQ(doc.ChildAt(1).Name(), "Z");
}

TEST(XmlFile, ReadFailuresAreReported) {
  XmlParseResult r{};
  TempFile file("plain.xml", "<RANGES/>");
  XmlSetAllocBudget(0);
  EXPECT_TRUE(XmlParseFile(file.path(), "RANGES", &r).IsNull());
  XmlSetAllocBudget(-1);
  EXPECT_EQ(r.code, XmlErrOutOfMemory);
  EXPECT_EQ(r.line, 0);

#ifndef _WIN32
  // A directory opens here, but has no size to read.
  EXPECT_TRUE(XmlParseFile("/tmp", "RANGES", &r).IsNull());
  EXPECT_EQ(r.code, XmlErrFileRead);
  const OpenOutcome o = Open("/tmp", "RANGES");
  EXPECT_EQ(o.report, "XML Parsing error inside file '/tmp'.\nError: Error: File cannot be read\nAt line 0, column 0.\n");
#endif
}

TEST(TextCodec, Utf16Detection) {
  struct Row {
    std::string bytes;
    bool unicode;
  } rows[] = {
      {Utf16(u"<R/>", true), true},
      {Utf16(u"<RANGES><NET/></RANGES>", false), true},
      {"<RANGES><NET/></RANGES>", false},
      {"\xCF\xF0\xE8\xE2\xE5\xF2", false},  // CP1251 text
      {Utf16(u"<R/>", true) + "x", false},  // odd length
      {"\xFE\xFF\x00<\x00R", false},         // big-endian mark
      {"", false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(TextIsUnicode(row.bytes.data(), static_cast<int>(row.bytes.size())), row.unicode) << row.bytes;
}

TEST(TextCodec, ConversionToCp1251) {
  const std::string units = Utf16(u"A\u0410\u044F\u0401\u0451\u2116\u20AC\U0001F600", false);
  const int count = static_cast<int>(units.size() / 2);
  const std::string expected = "A\xC0\xFF\xA8\xB8\xB9\x88??";  // a "?" per surrogate
  EXPECT_EQ(WideToAnsi(units.data(), count, nullptr, 0), static_cast<int>(expected.size()));
  char out[32] = {};
  ASSERT_EQ(WideToAnsi(units.data(), count, out, sizeof out), static_cast<int>(expected.size()));
  EXPECT_EQ(std::string(out, expected.size()), expected);
  EXPECT_EQ(WideToAnsi(units.data(), count, out, 3), 0);  // does not fit
}

}  // namespace
