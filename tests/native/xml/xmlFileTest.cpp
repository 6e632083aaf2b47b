// Reading range files: the report and exit of XmlOpenFile, UTF-16 files,
// and files that cannot be read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>

#ifdef _WIN32
#include "platform/winHandles.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/textCodec.h"
#include "xml/xmlRecord.h"
#include "xmlTestUtil.h"

namespace {

// Writes the low byte of each unit first, whatever the byte order of the machine running the test.
// The optional mark FF FE is U+FEFF in the same order.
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

// The recorder must exist before the call, since XmlOpenFile would otherwise end the test process
// on a failure. With it, the call returns and its exit code can be read. Standard output is
// captured around the call alone, and the braces evaluate left to right, so the capture has ended
// before the tree is dumped.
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
      {"stray.xml", "<RANGES/></X>", "Error: Warning: Unmatched end tag\nAt line 1, column 14.\n"},
      {"open.xml", "<RANGES>\n<NET addr=1.2.3.4 mask=255.0.0.0>\n</RANGES>",
       "Error: Warning: Unmatched end tag\nAt line 3, column 10.\n"},
      {"cut.xml", "<RANGES>\n<NET addr=\"1.2.3.4\" mask=\"255.",
       "Error: Error: File ends inside a tag\nAt line 2, column 31.\n"},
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
    const OpenOutcome o = Open(file.Path(), "RANGES");
    EXPECT_EQ(o.report, "XML Parsing error inside file '" + std::string(file.Path()) + "'.\n" + row.report) << row.name;
    EXPECT_EQ(o.exitCode, 255) << row.name;
    EXPECT_EQ(o.tree, "(null)") << row.name;
  }
  // The entity's message stays as it was, and the report follows on its own line.
  TempFile entity("entity.xml", "<RANGES>\n<NET addr=1.2.3.4 note=\"&nbsp;\"/></RANGES>");
  const OpenOutcome unknown = Open(entity.Path(), "RANGES");
  EXPECT_EQ(unknown.report, "unknown escape character: '&nbsp;'\nXML Parsing error inside file '" +
                                std::string(entity.Path()) +
                                "'.\nError: Error: Unknown entity\nAt line 2, column 25.\n");
  EXPECT_EQ(unknown.exitCode, 255);

  const OpenOutcome missing = Open("usr.xml", "RANGES");
  EXPECT_EQ(missing.report,
            "XML Parsing error inside file 'usr.xml'.\nError: Error: File not found\nAt line 0, column 0.\n");
  EXPECT_EQ(missing.exitCode, 255);

  TempFile good("good.xml", "<?xml version=\"1.0\"?>\r\n<RANGES>\r\n <NET addr=\"1.2.3.4\" free/>\r\n</RANGES>\r\n");
  const OpenOutcome ok = Open(good.Path(), "RANGES");
  EXPECT_EQ(ok.report, "");
  EXPECT_EQ(ok.exitCode, -1);
  EXPECT_EQ(ok.tree, "RANGES{NET{@addr=1.2.3.4 @free}}");
}

TEST(XmlFileDeathTest, OpenEndsTheProcessWith255) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(XmlOpenFile("no-such-file.xml", "RANGES"), testing::ExitedWithCode(255), "");
  TempFile entity("entity-exit.xml", "<RANGES><NET addr=\"&#49;\"/></RANGES>");
  EXPECT_EXIT(XmlOpenFile(entity.Path(), "RANGES"), testing::ExitedWithCode(255), "");
}

// The file's text is parsed with the file's size as its length; a zero
// byte inside still ends it where the same text in memory ends, with the
// same tree, result and position, whatever line feeds follow the zero.
TEST(XmlFile, ZeroByteEndsTheTextAsInMemory) {
  using namespace std::string_literals;
  const std::string pad(600, ' ');  // the zero lies past the bytes that decide UTF-16
  const std::string rows[] = {
      "<RANGES>\n<NET addr=\"1.2.3.4\"/>\n" + pad + "\0\n\n<X"s,
      "<RANGES>\n" + pad + "<NET addr=\"1.2\0\n\n\"/>"s,
      "<RANGES>\n" + pad + "<NET addr=1.2\0\n=\n>"s,
      "<RANGES>\n" + pad + "text &amp; \n\0\n&bogus;\n</RANGES>"s,
      "<RANGES>\n" + pad + "<NET a=\"&bo\0\ngus;\"/>\n"s,
      "<RANGES>\n" + pad + "<!-- \n\0\n -->\n</RANGES>"s,
      "<RANGES>\n" + pad + "</X>\n\0\n</Y>"s,
  };
  for (const std::string& bytes : rows) {
    ASSERT_FALSE(TextIsUnicode(bytes.data(), static_cast<int>(bytes.size())));
    TempFile file("zero.xml", bytes);
    testing::internal::CaptureStdout();
    XmlParseResult inMemory{};
    const std::string memoryTree = Dump(XmlParseText(bytes.c_str(), "RANGES", &inMemory));
    XmlParseResult fromFile{};
    const std::string fileTree = Dump(XmlParseFile(file.Path(), "RANGES", &fromFile));
    testing::internal::GetCapturedStdout();
    const std::string shown = bytes.substr(bytes.size() - 12);
    EXPECT_EQ(fromFile.code, inMemory.code) << shown;
    EXPECT_EQ(fromFile.line, inMemory.line) << shown;
    EXPECT_EQ(fromFile.column, inMemory.column) << shown;
    EXPECT_EQ(fileTree, memoryTree) << shown;
  }
}

TEST(XmlFile, Utf16TextIsConvertedToTheAnsiCodePage) {
  // "<RANGES><NET name="Сеть"/></RANGES>" with a byte-order mark.
  const std::u16string text = u"<RANGES><NET name=\"\u0421\u0435\u0442\u044C\"/></RANGES>";
  TempFile file("utf16.xml", Utf16(text, true));
  XmlParseResult r{};
  XmlElement doc = XmlParseFile(file.Path(), nullptr, &r);
  ASSERT_EQ(r.code, XmlOk);
  // The mark becomes a character of its own before the first element.
  EXPECT_EQ(Dump(doc), "#doc{'?' RANGES{NET{@name=\xD1\xE5\xF2\xFC}}}");
}

TEST(XmlFile, OddSizedUtf16FileLosesItsLastByte) {
  // Detection looks at the first 10000 bytes only, so the odd size goes unseen.
  std::u16string text = u"<R>" + std::u16string(6000, u'a') + u"</R><Z/>";
  std::string bytes = Utf16(text, true) + "c";
  TempFile file("odd.xml", bytes);
  XmlParseResult r{};
  XmlElement doc = XmlParseFile(file.Path(), nullptr, &r);
  ASSERT_EQ(r.code, XmlOk);
  ASSERT_EQ(doc.ChildCount(), 2);
  EXPECT_STREQ(doc.ChildAt(1).Name(), "Z");
}

TEST(XmlFile, ReadFailuresAreReported) {
  XmlParseResult r{};
  TempFile file("plain.xml", "<RANGES/>");
  XmlSetAllocBudget(0);
  EXPECT_TRUE(XmlParseFile(file.Path(), "RANGES", &r).IsNull());
  XmlSetAllocBudget(-1);
  EXPECT_EQ(r.code, XmlErrOutOfMemory);
  EXPECT_EQ(r.line, 0);

  // A folder is no range file, here and under Windows.
  const char* folder = std::getenv("TEMP") ? std::getenv("TEMP") : "/tmp";
  EXPECT_TRUE(XmlParseFile(folder, "RANGES", &r).IsNull());
  EXPECT_EQ(r.code, XmlErrNotRegularFile);
#ifdef _WIN32
  // A device opens like a file does: no range file either.
  EXPECT_TRUE(XmlParseFile("NUL", "RANGES", &r).IsNull());
  EXPECT_EQ(r.code, XmlErrNotRegularFile);
  // Held by another program without sharing: there, but not readable.
  UniqueFileHandle held(CreateFileA(file.Path(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  const OpenOutcome locked = Open(file.Path(), "RANGES");
  EXPECT_EQ(locked.report, "XML Parsing error inside file '" + std::string(file.Path()) +
                               "'.\nError: Error: File cannot be read\nAt line 0, column 0.\n");
  EXPECT_EQ(locked.exitCode, 255);
#else
  // A pipe would block the read for ever: refused at once.
  const std::string fifo = std::string(folder) + "/lumvex-xml-fifo.xml";
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(XmlParseFile(fifo.c_str(), "RANGES", &r).IsNull());
  EXPECT_EQ(r.code, XmlErrNotRegularFile);
  ::unlink(fifo.c_str());
  // A name that is there but cannot be opened (a link to itself; root reads any mode).
  const std::string loop = std::string(folder) + "/lumvex-xml-loop.xml";
  ::unlink(loop.c_str());
  ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
  const OpenOutcome o = Open(loop.c_str(), "RANGES");
  EXPECT_EQ(o.report,
            "XML Parsing error inside file '" + loop + "'.\nError: Error: File cannot be read\nAt line 0, column 0.\n");
  ::unlink(loop.c_str());
#endif
}

// The platform's answers, taken from IsTextUnicode under Wine: under Wine
// the platform and the portable stand-in must both give them, natively the
// stand-in does.
TEST(TextCodec, Utf16Detection) {
  const std::u16string net = u"<RANGES><NET addr=\"1.2.3.4\"/></RANGES>";
  const std::u16string withNul = net.substr(0, 8) + std::u16string(1, u'\0') + net.substr(8);
  std::string ansi = "<RANGES><NET addr=\"1.2.3.4\" mask=\"255.0.0.0\"/></RANGES> \r\n";  // even size
  auto ansiWithZeroAt = [&](size_t at) {
    std::string b = ansi;
    b[at] = '\0';
    return b;
  };
  std::string longUtf16 = Utf16(u"<RANGES>" + std::u16string(300, u'a') + u"</RANGES>", true);
  std::string farNul = longUtf16;
  farNul[2 * 256] = farNul[2 * 256 + 1] = '\0';  // past the first 512 bytes
  std::string nearNul = longUtf16;
  nearNul[2 * 255] = nearNul[2 * 255 + 1] = '\0';
  std::string longAnsi = "<RANGES>" + std::string(601, 'a') + "</RANGES>";  // even size
  std::string farZero = longAnsi;
  farZero[512] = '\0';
  std::string nearZero = longAnsi;
  nearZero[511] = '\0';
  struct Row {
    const char* name;
    std::string bytes;
    bool unicode;
  } rows[] = {
      {"mark", Utf16(net, true), true},
      {"no mark", Utf16(net, false), true},
      {"Cyrillic, mark", Utf16(u"<R>\u0421\u0435\u0442\u044C</R>", true), true},
      {"only Cyrillic, no mark", Utf16(u"\u0421\u0435\u0442\u044C\u0421\u0435", false), false},
      {"mark alone", "\xFF\xFE", true},
      {"mark, odd size", Utf16(net, true) + "x", false},
      {"no mark, odd size", Utf16(net, false) + "x", false},
      {"mark, one U+0000", Utf16(withNul, true), false},
      {"no mark, one U+0000", Utf16(withNul, false), false},
      {"mark, U+0000 last", Utf16(net + u'\0', true), true},
      {"mark, U+0D00", Utf16(net + u"\u0D00x", true), false},
      {"mark, U+0000 in unit 255", nearNul, false},
      {"mark, U+0000 in unit 256", farNul, true},
      {"reversed mark", std::string("\xFE\xFF\0<\0R\0A\0N", 10), false},
      {"ANSI", ansi, false},
      {"ANSI, odd size", ansi + " ", false},
      {"ANSI, zero byte", ansiWithZeroAt(8), true},
      {"ANSI, zero byte, odd size", ansiWithZeroAt(8) + " ", false},
      {"ANSI, zero byte before CR", ansiWithZeroAt(ansi.size() - 3), true},
      {"ANSI, zero byte for CR", ansiWithZeroAt(ansi.size() - 2), false},  // reads as U+0A00
      {"ANSI, zero last byte", ansiWithZeroAt(ansi.size() - 1), false},
      {"ANSI, two zero bytes", std::string("<RANGES>\0\0<NET/></RANGES>!!", 27), false},
      {"ANSI, zero byte 511", nearZero, true},
      {"ANSI, zero byte 512", farZero, false},
      {"CP1251", "\xCF\xF0\xE8\xE2\xE5\xF2", false},
      {"two zero bytes", std::string("\0\0", 2), false},
      {"one byte", "<", false},
      {"empty", "", false},
  };
  for (const Row& row : rows) {
    const int size = static_cast<int>(row.bytes.size());
    EXPECT_EQ(TextIsUnicode(row.bytes.data(), size), row.unicode) << row.name;
    EXPECT_EQ(TextLooksUnicode(row.bytes.data(), size), row.unicode) << row.name << " (stand-in)";
  }
}

TEST(TextCodec, ConversionToCp1251) {
  const std::string units = Utf16(u"A\u0410\u044F\u0401\u0451\u2116\u20AC\U0001F600", false);
  // The count is in 16-bit units, not bytes or characters. The last character takes two of them,
  // so 8 characters give 9 units and 9 output bytes.
  const int count = static_cast<int>(units.size() / 2);
  const std::string expected = "A\xC0\xFF\xA8\xB8\xB9\x88??";  // a "?" per surrogate
  // A null buffer of size 0 asks for the length needed, with no terminator counted.
  EXPECT_EQ(WideToAnsi(units.data(), count, nullptr, 0), static_cast<int>(expected.size()));
  char out[32] = {};
  ASSERT_EQ(WideToAnsi(units.data(), count, out, sizeof out), static_cast<int>(expected.size()));
  EXPECT_EQ(std::string(out, expected.size()), expected);
  // A buffer that is too small gives 0, not the number of bytes that would have fitted, so a
  // caller can tell failure from a short result.
  EXPECT_EQ(WideToAnsi(units.data(), count, out, 3), 0);  // does not fit
}

}  // namespace
