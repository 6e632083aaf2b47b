// Parsing texts: trees, result codes and error positions, the root search,
// unknown entities, the depth bound and running out of memory.
#include <gtest/gtest.h>

#include <string>

#include "platform/liveCount.h"
#include "xml/xmlRecord.h"
#include "xmlTestUtil.h"

namespace {

struct Row {
  const char* text;
  const char* root;  // nullptr: the document element
  int code;
  int line;
  int column;
  const char* tree;
};

void Check(const Row& row) {
  XmlParseResult r{-1, -1, -1};
  XmlElement e = XmlParseText(row.text, row.root, &r);
  EXPECT_EQ(r.code, row.code) << row.text;
  EXPECT_EQ(r.line, row.line) << row.text;
  EXPECT_EQ(r.column, row.column) << row.text;
  EXPECT_EQ(Dump(e), row.tree) << row.text;
}

TEST(XmlParse, Trees) {
  const Row rows[] = {
      {"<NET addr=10.0.0.0 mask=255.0.0.0/>", "NET", 0, 0, 0, "NET{@addr=10.0.0.0 @mask=255.0.0.0}"},
      {"<NET free addr='1' x = \"2\"/>", "NET", 0, 0, 0, "NET{@free @addr=1 @x=2}"},
      {"<NET a b>", "NET", 0, 0, 0, "NET{@a @b}"},
      {"<A v=\"&lt;&GT;&amp;&apos;&quot;&amp;lt;\"/>", "A", 0, 0, 0, "A{@v=<>&'\"&lt;}"},
      {"<A v=\"\" w=''/>", "A", 0, 0, 0, "A{@v= @w=}"},
      // A declaration drops the "?" and holds everything after it.
      {"<?xml version=\"1.0\"?><R/>", nullptr, 0, 0, 0, "#doc{xml?{@version=1.0 R}}"},
      {"<?xml version=1.0?><R/>", nullptr, 0, 0, 0, "#doc{xml?{@version=1.0 R}}"},
      {"<?xml v?>", nullptr, 0, 0, 0, "#doc{xml?{@v}}"},
      // Text runs: as written before a tag, decoded before an end tag, spaces trimmed.
      {"<A>a &amp; b <B/> a &amp; b\n </A>", "A", 0, 0, 0, "A{'a &amp; b' B 'a & b'}"},
      {"<A>x=\"1\" y</A>", "A", 0, 0, 0, "A{'x=\"1\" y'}"},
      {"<A>open &bogus; run", "A", 0, 0, 0, "A"},
      {"lead <A/> mid <B/> tail", nullptr, 0, 0, 0, "#doc{'lead' A 'mid' B}"},
      // Verbatim sections of the element that holds them.
      {"<A><![cdata[]]><!-- c --><pre><b></PRE><script>x</Script></A>", "A", 0, 0, 0,
       "A{[<![CDATA[|] [<!--| c ] [<PRE>|<b>] [<Script>|x]}"},
      {"<!DOCTYPE r><R/>", nullptr, 0, 0, 0, "#doc{[<!DOCTYPE| r] R}"},
      {"<A><![CDATA[a]]]]>", "A", 0, 0, 0, "A{[<![CDATA[|a]]]}"},
      // End tags match ignoring ASCII case; an unmatched one closes outward.
      {"<NET></net>", "NET", 0, 0, 0, "NET"},
      // The warning says where the first unmatched end tag ends.
      {"<A><B><C></B>x</A>", "A", 1, 1, 14, "A{B{C} 'x'}"},
      {"<A></A>\n</X><B/>", nullptr, 1, 2, 5, "#doc{A}"},
      {"<A><B></A>\n</Z>", "A", 1, 1, 11, "A{B}"},
      // Open elements at the end of the text are no error.
      {"<A><B>", "A", 0, 0, 0, "A{B}"},
  };
  for (const Row& row : rows) Check(row);
}

TEST(XmlParse, ErrorsAndTheirPositions) {
  const Row rows[] = {
      {"<RANGES>\n<NET addr=>", "RANGES", 8, 2, 12, "(null)"},
      {"<RANGES>\r\n<NET addr=>", "RANGES", 8, 2, 12, "(null)"},
      {"<A> > </A>", "A", 8, 1, 6, "(null)"},
      {"<A></A>/>", "A", 8, 1, 10, "(null)"},
      {"<A><!-- c --/>", "A", 7, 1, 8, "(null)"},
      {"<A <!-- c -->>", "A", 8, 1, 8, "(null)"},
      {"<A \"x\">", "A", 8, 1, 7, "(null)"},
      {"<A b \"x\">", "A", 8, 1, 9, "(null)"},
      {"<A b= >", "A", 8, 1, 8, "(null)"},
      {"<\"x\">", "A", 4, 1, 5, "(null)"},
      {"<?>", "A", 4, 1, 4, "(null)"},
      {"<A></>", "A", 5, 1, 7, "(null)"},
      {"<NET></NET x>", "NET", 5, 1, 13, "(null)"},
      {"<A><B></X></A>", "A", 7, 1, 11, "(null)"},
      {"<A/>", "B", 12, 0, 0, "(null)"},
      {"", "RANGES", 12, 0, 0, "(null)"},
      {"<?xml ?></xml><RANGES/>", "RANGES", 12, 0, 0, "(null)"},
      {"<?xml?></xml><RANGES/>", "RANGES", 7, 1, 14, "(null)"},  // the name is "xml?",
      {"<?xml/><RANGES/>", "RANGES", 12, 0, 0, "(null)"},
      // A later error replaces the warning.
      {"<A><B></A>>", nullptr, 8, 1, 12, "(null)"},
      // The parse ends names and values in the text itself, over line feeds,
      // and decodes entities in place: positions still count the text as written.
      {"<A\nb=1\nc>x</A>\n<", "A", 4, 4, 2, "(null)"},
      {"<A>a&amp;\nb</A> <", "A", 4, 2, 8, "(null)"},
      {"<A v=\"&lt;&gt;\nxy\"\n/>\n<", "A", 4, 4, 2, "(null)"},
      {"<A\n>&lt;\n\n</A>\n\n<", "A", 4, 6, 2, "(null)"},
      {"<A>&lt;\nx&gt;\ny<", "A", 4, 3, 3, "(null)"},
      {"0\n</", "A", 5, 2, 3, "(null)"},  // a run before an end tag is decoded even without entities
      // A text that ends inside a start tag was cut off, wherever in the tag.
      {"<RANGES>\n<NET addr=\"10.0.", "RANGES", 17, 2, 17, "(null)"},
      {"<RANGES><NET addr=\"10.0.0.0\" mask", "RANGES", 17, 1, 34, "(null)"},
      {"<RANGES><NET addr=", "RANGES", 17, 1, 19, "(null)"},
      {"<RANGES><NET", "RANGES", 17, 1, 13, "(null)"},
      {"<?xml version='1.0'", "RANGES", 17, 1, 20, "(null)"},
  };
  for (const Row& row : rows) Check(row);
  XmlParseResult r{};
  EXPECT_TRUE(XmlParseText(nullptr, "A", &r).IsNull());
  EXPECT_EQ(r.code, XmlErrNoElements);
}

TEST(XmlParse, RootSearch) {
  XmlParseResult r{};
  XmlElement a = XmlParseText("<?xml version='1.0'?>\n<ranges><NET/></ranges>", "RANGES", &r);
  EXPECT_EQ(r.code, XmlOk);
  EXPECT_EQ(Dump(a), "ranges{NET}");
  EXPECT_TRUE(a.Parent().IsNull());

  XmlElement first = XmlParseText("<RANGES n=1/><RANGES n=2/>", "RANGES", &r);
  EXPECT_STREQ(first.AttrValue("n"), "1");
  EXPECT_TRUE(first.Parent().IsNull());

  // No root name: the whole document.
  XmlElement doc = XmlParseText("<A/><B/>", "", &r);
  EXPECT_EQ(Dump(doc), "#doc{A B}");
}

// A code from elsewhere (a stale or corrupted result) never reads past the table.
TEST(XmlParse, CodesOutsideTheTableHaveNoText) {
  for (int code : {-1, XmlErrInvalidMask + 1, 1 << 30}) EXPECT_STREQ(XmlErrorText(code), "Unknown") << code;
}

TEST(XmlParse, PositionCountsLineFeedsOnly) {
  const char* text = "ab\r\ncd\n\ne";
  struct {
    int position, line, column;
  } rows[] = {{0, 1, 1}, {2, 1, 3}, {3, 1, 4}, {4, 2, 1}, {6, 2, 3}, {8, 4, 1}, {100, 4, 2}};
  for (const auto& r : rows) {
    const XmlPosition p = ComputePosition(text, r.position);
    EXPECT_EQ(p.line, r.line) << r.position;
    EXPECT_EQ(p.column, r.column) << r.position;
  }
}

// An unknown entity where the reader decodes fails the parse after its
// message, at the "&"; elsewhere it is kept as written.
TEST(XmlParse, UnknownEntity) {
  struct {
    const char* text;
    const char* message;
    int line, column;
  } rows[] = {
      {"<A v=\"&#65;\"/>", "unknown escape character: '&#65;'", 1, 7},
      {"<A>\nx &nbsp y z w v u t</A>", "unknown escape character: '&nbsp y z w '", 2, 3},
      {"<A v=&ab/>", "unknown escape character: '&ab/>'", 1, 6},
      {"<A v=\"&amp\"/>", "unknown escape character: '&amp\"/>'", 1, 7},
      // The ";" counts among the eleven characters; one further is cut off.
      {"<A v=&abcdefghij;x/>", "unknown escape character: '&abcdefghij;'", 1, 6},
      {"<A v=&abcdefghijk;/>", "unknown escape character: '&abcdefghijk'", 1, 6},
  };
  for (const auto& row : rows) {
    ExitRecorder exits;
    testing::internal::CaptureStdout();
    XmlParseResult r{};
    XmlElement e = XmlParseText(row.text, "A", &r);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), row.message) << row.text;
    EXPECT_EQ(ExitRecorder::LastCode(), -1) << "only XmlOpenFile ends the process: " << row.text;
    EXPECT_EQ(r.code, XmlErrUnknownEntity) << row.text;
    EXPECT_EQ(r.line, row.line) << row.text;
    EXPECT_EQ(r.column, row.column) << row.text;
    EXPECT_TRUE(e.IsNull());
  }
  XmlParseResult r{};
  EXPECT_EQ(Dump(XmlParseText("<A>&#1; <B/><!--&x--></A>", "A", &r)), "A{'&#1;' B [<!--|&x]}");
  EXPECT_EQ(r.code, XmlOk);
}

// Where each element's "<" stands, counted the way error positions are,
// after tags that end in line feeds, carriage returns and valueless attributes.
TEST(XmlParse, ElementsKnowWhereTheyStand) {
  XmlParseResult r{};
  XmlElement root =
      XmlParseText("<?xml v?>\r\n<RANGES>\n  <NET free\n/><NET\n a=1\n>\n</NET>\t<NET a='x\ny'/>", "RANGES", &r);
  ASSERT_EQ(r.code, XmlOk);
  EXPECT_EQ(root.SourcePosition().line, 2);
  EXPECT_EQ(root.SourcePosition().column, 1);
  const XmlPosition expected[] = {{3, 3}, {4, 3}, {7, 8}};
  ASSERT_EQ(root.ChildCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(root.ChildAt(i).SourcePosition().line, expected[i].line) << i;
    EXPECT_EQ(root.ChildAt(i).SourcePosition().column, expected[i].column) << i;
  }
  EXPECT_EQ(XmlElement().SourcePosition().line, 0);

  // Decoding moves the line feeds of a value or a text run; each is still
  // counted once, where it stood.
  const std::string text =
      "<R>\n<N a=\"\n&amp;\n&lt;\n\" b='&quot;\n\n'/>\n<N/><T>\n&amp;\n\n&gt;x\n</T>\n<N>&lt;\n</N><N/>";
  root = XmlParseText(text.c_str(), "R", &r);
  ASSERT_EQ(r.code, XmlOk);
  ASSERT_EQ(root.ChildCount(), 5);
  size_t at = 0;
  for (int i = 0; i < root.ChildCount(); ++i) {
    at = text.find_first_of('<', at + 1);
    while (text[at + 1] == '/') at = text.find('<', at + 1);
    const XmlPosition expected = ComputePosition(text.c_str(), static_cast<int>(at));
    EXPECT_EQ(root.ChildAt(i).SourcePosition().line, expected.line) << i;
    EXPECT_EQ(root.ChildAt(i).SourcePosition().column, expected.column) << i;
  }
}

// Deep nesting ends in an error, not a stack overflow.
TEST(XmlParse, NestingDepthIsBounded) {
  auto nested = [](int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += "<a>";
    return s;
  };
  XmlParseResult r{};
  XmlElement ok = XmlParseText(nested(kXmlMaxDepth).c_str(), "a", &r);
  EXPECT_EQ(r.code, XmlOk);
  EXPECT_FALSE(ok.IsNull());

  const std::string deep = nested(300000);
  EXPECT_TRUE(XmlParseText(deep.c_str(), "a", &r).IsNull());
  EXPECT_EQ(r.code, XmlErrTooDeep);
  EXPECT_EQ(r.line, 1);
  EXPECT_EQ(r.column, 3 * kXmlMaxDepth + 3);  // just after the name that is one level too deep
}

// Whichever allocation fails, the parse reports it and leaks nothing.
TEST(XmlParse, RunningOutOfMemoryIsReported) {
  std::string text = "<?xml?><RANGES>";
  for (int i = 0; i < 300; ++i) text += "<NET addr=\"10.0.0." + std::to_string(i % 250) + "\" free/>t<!--c-->";
  // Tiny elements outgrow the pool's first chunk, so more allocations can fail.
  for (int i = 0; i < 3000; ++i) text += "<b/>";
  text += "</RANGES>";
  XmlParseResult r{};
  XmlElement full = XmlParseText(text.c_str(), "RANGES", &r);
  ASSERT_EQ(r.code, XmlOk);
  const std::string expected = Dump(full);
  int failures = 0;
  const long blocksHeld = live::ReaderBlocks.load();  // the full tree's
  for (long budget = 0;; ++budget) {
    XmlSetAllocBudget(budget);
    XmlElement e = XmlParseText(text.c_str(), "RANGES", &r);
    XmlSetAllocBudget(-1);
    if (r.code == XmlOk) {
      EXPECT_EQ(Dump(e), expected);
      break;
    }
    ASSERT_EQ(r.code, XmlErrOutOfMemory) << budget;
    EXPECT_TRUE(e.IsNull());
    EXPECT_EQ(live::ReaderBlocks.load(), blocksHeld) << "a failed parse kept blocks, budget " << budget;
    ++failures;
  }
  EXPECT_GT(failures, 3);
}

}  // namespace
