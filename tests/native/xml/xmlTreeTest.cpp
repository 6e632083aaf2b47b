// The element tree: handles, queries, growth and trimming of the arrays.
#include <gtest/gtest.h>

#include <string>

#include "xml/xmlRecord.h"
#include "xmlTestUtil.h"

namespace {

TEST(XmlTree, EmptyElementAnswersEveryQueryWithNothing) {
  const XmlElement empty;
  int cursor = 3;
  EXPECT_TRUE(empty.IsNull());
  EXPECT_EQ(empty.Name(), nullptr);
  EXPECT_EQ(empty.ChildCount(), 0);
  EXPECT_TRUE(empty.ChildAt(0).IsNull());
  EXPECT_FALSE(empty.IsDecl());
  EXPECT_EQ(empty.CountChildren("NET"), 0);
  EXPECT_TRUE(empty.FindChild("NET", &cursor).IsNull());
  EXPECT_EQ(empty.AttrValue("addr", &cursor), nullptr);
  EXPECT_EQ(cursor, 3);
  EXPECT_FALSE(empty.HasAttr("free"));
  EXPECT_EQ(empty.ItemCount(), 0);
  EXPECT_TRUE(XmlElement().AddChild("x", false).IsNull());
}

// The walk the filter set-up does over a range file.
TEST(XmlTree, ChildAndAttributeQueries) {
  XmlParseResult r{};
  XmlElement root = XmlParseText(
      "<RANGES><NET addr=\"1.0.0.0\" mask=\"255.0.0.0\" free/><Other/>"
      "<net ADDR=2.0.0.0 addr=3.0.0.0/></RANGES>",
      "RANGES", &r);
  ASSERT_EQ(r.code, XmlOk);
  ASSERT_EQ(root.CountChildren("NET"), 2);
  EXPECT_TRUE(root.ChildAt(root.ChildCount()).IsNull());
  EXPECT_TRUE(root.ChildAt(-1).IsNull());

  int cursor = 0;
  XmlElement first = root.FindChild("NET", &cursor);
  EXPECT_EQ(cursor, 1);
  EXPECT_STREQ(first.AttrValue("ADDR"), "1.0.0.0");
  EXPECT_TRUE(first.HasAttr("free"));
  EXPECT_EQ(first.AttrValue("free"), nullptr);
  EXPECT_FALSE(first.HasAttr("fre"));

  XmlElement second = root.FindChild("NET", &cursor);
  EXPECT_EQ(cursor, 3);
  EXPECT_STREQ(second.AttrValue("addr"), "2.0.0.0");  // the first of two
  int attr = 0;
  EXPECT_STREQ(second.AttrValue("addr", &attr), "2.0.0.0");
  EXPECT_STREQ(second.AttrValue("addr", &attr), "3.0.0.0");
  EXPECT_EQ(attr, 2);
  EXPECT_EQ(second.AttrValue("addr", &attr), nullptr);
  EXPECT_EQ(attr, 2);

  EXPECT_TRUE(root.FindChild("NET", &cursor).IsNull());
  EXPECT_EQ(cursor, 3);
  EXPECT_TRUE(root.FindChild("NET").Parent().Record() == root.Record());
}

TEST(XmlTree, NamesFoldOnlyAsciiLetters) {
  struct Case {
    const char* written;
    const char* asked;
    bool equal;
  } cases[] = {
      {"NET", "net", true},
      {"NeT", "nEt", true},
      {"NET", "NETX", false},
      {"NETX", "NET", false},
      {"\xD1\xE5\xF2\xFC", "\xD1\xE5\xF2\xFC", true},   // Cyrillic, same case
      {"\xD1\xE5\xF2\xFC", "\xF1\xE5\xF2\xFC", false},  // first letter upper vs lower
      {"[a]", "{A}", false},                            // 0x5B/0x7B are no letters
  };
  for (const Case& c : cases) {
    XmlElement doc = XmlElement::NewDocument();
    XmlElement child = doc.AddChild(c.written, false);
    child.AddAttr(c.written, "v");
    EXPECT_EQ(doc.CountChildren(c.asked), c.equal ? 1 : 0) << c.written << " / " << c.asked;
    EXPECT_EQ(child.HasAttr(c.asked), c.equal) << c.written << " / " << c.asked;
  }
}

TEST(XmlTree, ChildOutlivesItsReleasedParent) {
  XmlElement kept;
  {
    XmlParseResult r{};
    XmlElement root = XmlParseText("<A><B x=1><C/>text</B><D/></A>", "A", &r);
    ASSERT_EQ(r.code, XmlOk);
    kept = root.ChildAt(0);
  }
  // Everything but B's subtree is gone; LeakSanitizer checks the rest goes with `kept`.
  EXPECT_TRUE(kept.Parent().IsNull());
  EXPECT_EQ(Dump(kept), "B{@x=1 C 'text'}");
  XmlElement copy = kept;
  XmlElement& alias = kept;
  kept = alias;  // self-assignment keeps the record
  kept = XmlElement();
  EXPECT_EQ(Dump(copy), "B{@x=1 C 'text'}");
}

TEST(XmlTree, ItemsKeepTheOrderTheyWereAdded) {
  XmlElement doc = XmlElement::NewDocument();
  XmlElement e = doc.AddChild("E", true);
  EXPECT_TRUE(e.AddText("t1"));
  EXPECT_TRUE(e.AddAttr("a", nullptr));
  EXPECT_FALSE(e.AddText(nullptr));
  e.AddChild("C", false);
  EXPECT_TRUE(e.AddVerbatim("v", "<!--", "-->"));
  EXPECT_TRUE(e.AddAttr("b", "2"));
  EXPECT_EQ(Dump(doc), "#doc{E?{'t1' @a C [<!--|v] @b=2}}");
  EXPECT_TRUE(doc.AddChild(nullptr, false).IsNull());
  EXPECT_EQ(doc.ChildCount(), 1);
}

// Arrays grow by 50 items during a parse and are trimmed when the element
// closes; elements left open keep their step-sized arrays.
TEST(XmlTree, ArraysGrowInStepsAndTrimOnClose) {
  growStep = 50;
  XmlElement doc = XmlElement::NewDocument();
  XmlElement e = doc.AddChild("E", false);
  EXPECT_EQ(XmlStorageItems(e, XmlItemChild), 0);
  e.AddChild("c", false);
  EXPECT_EQ(XmlStorageItems(e, XmlItemChild), 50);
  EXPECT_EQ(XmlOrderStorageItems(e), 0);  // children only: the order needs no list
  for (int i = 1; i < 49; ++i) e.AddChild("c", false);
  EXPECT_EQ(XmlStorageItems(e, XmlItemChild), 50);
  e.AddChild("c", false);  // the 50th
  EXPECT_EQ(XmlStorageItems(e, XmlItemChild), 100);
  e.AddAttr("a", "1");  // after content: the order list is written out
  EXPECT_EQ(XmlOrderStorageItems(e), 150);
  ShrinkToFit(e.Record());
  EXPECT_EQ(XmlStorageItems(e, XmlItemChild), 50);
  EXPECT_EQ(XmlStorageItems(e, XmlItemAttr), 1);
  EXPECT_EQ(XmlStorageItems(e, XmlItemText), 0);
  EXPECT_EQ(XmlOrderStorageItems(e), 51);
  growStep = 0;

  // With no step every addition sizes the array to its count.
  e.AddText("x");
  e.AddText("y");
  EXPECT_EQ(XmlStorageItems(e, XmlItemText), 2);

  std::string text = "<R>";
  for (int i = 0; i < 50; ++i) text += "<N/>";
  XmlParseResult r{};
  XmlElement closed = XmlParseText((text + "</R>").c_str(), "R", &r);
  EXPECT_EQ(XmlStorageItems(closed, XmlItemChild), 50);
  EXPECT_EQ(XmlStorageItems(closed.ChildAt(0), XmlItemChild), 0);
  XmlElement open = XmlParseText(text.c_str(), "R", &r);
  EXPECT_EQ(r.code, XmlOk);
  EXPECT_EQ(XmlStorageItems(open, XmlItemChild), 100);
  EXPECT_EQ(growStep, 0);

  // </R> stands in M, so M is trimmed; R is closed by an end tag met further
  // in and keeps its step-sized array.
  XmlElement outward = XmlParseText("<R><M><N/></R>", "R", &r);
  EXPECT_EQ(r.code, XmlWarnUnmatchedEndTag);
  EXPECT_EQ(XmlStorageItems(outward, XmlItemChild), 50);
  EXPECT_EQ(XmlStorageItems(outward.ChildAt(0), XmlItemChild), 1);
}

// A start tag's attributes are stored when the tag ends, with the storage the
// growth rule and the trim give, for any number of them and whatever follows.
TEST(XmlTree, StartTagAttributesGetTheirFinalStorage) {
  struct Case {
    int attrs;          // a0="0" a1="1" ...
    const char* after;  // the rest of the text
    const char* items;  // E's items after those attributes
    int storage;        // E's attribute storage
  };
  const Case cases[] = {
      {0, "/>", "", 0},          {1, "/>", "", 1},      {8, "/>", "", 8},        {9, "/>", "", 9},
      {60, "/>", "", 60},        {1, "></E>", "", 1},   {9, "></E>", "", 9},     {60, "></E>", "", 60},
      {1, ">", "", 50},          {9, ">", "", 50},  // left open: step-sized
      {60, ">", "", 100},        {8, " x/>", " @x", 9}, {49, " x>", " @x", 100}, {8, " x>t<c/>", " @x 't' c", 50},
      {3, "><c/></E>", " c", 3},
  };
  for (const Case& c : cases) {
    std::string text = "<R><E";
    std::string items;
    for (int i = 0; i < c.attrs; ++i) {
      text += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
      items += " @a" + std::to_string(i) + "=" + std::to_string(i);
    }
    text += c.after;
    items += c.items;
    XmlParseResult r{};
    XmlElement root = XmlParseText(text.c_str(), "R", &r);
    ASSERT_EQ(r.code, XmlOk) << text;
    EXPECT_EQ(Dump(root), "R{E" + (items.empty() ? "" : "{" + items.substr(1) + "}") + "}") << text;
    XmlElement e = root.ChildAt(0);
    EXPECT_EQ(XmlStorageItems(e, XmlItemAttr), c.storage) << text;
  }
}

// A long child list stays correct across the pool's size classes and large blocks.
TEST(XmlTree, LargeTreesKeepEveryItem) {
  std::string text = "<R>";
  const int n = 20000;
  for (int i = 0; i < n; ++i) text += "<N i=\"" + std::to_string(i) + "\"/>";
  XmlParseResult r{};
  XmlElement root = XmlParseText((text + "</R>").c_str(), "R", &r);
  ASSERT_EQ(r.code, XmlOk);
  ASSERT_EQ(root.ChildCount(), n);
  EXPECT_EQ(XmlStorageItems(root, XmlItemChild), n);
  for (int i = 0; i < n; i += 997) EXPECT_EQ(root.ChildAt(i).AttrValue("i"), std::to_string(i)) << i;
  EXPECT_STREQ(root.ChildAt(n - 1).AttrValue("i"), std::to_string(n - 1).c_str());
}

// Count and the cursor walk of the filter set-up over lists of many lengths up
// to about 200, names mixed, through the last child.
TEST(XmlTree, NameSearchesReachEveryChildOfLongLists) {
  for (int n = 0; n <= 200; n += n < 40 ? 1 : 23) {
    std::string text = "<R>";
    int nets = 0;
    for (int i = 0; i < n; ++i) {
      const bool net = i % 3 != 1 || i == n - 1;
      nets += net;
      text += std::string(net ? (i % 2 ? "<net" : "<NET") : "<NOT") + " i=" + std::to_string(i) + "/>";
    }
    XmlParseResult r{};
    XmlElement root = XmlParseText((text + "</R>").c_str(), "R", &r);
    ASSERT_EQ(r.code, XmlOk) << n;
    EXPECT_EQ(root.CountChildren("Net"), nets) << n;
    EXPECT_EQ(root.CountChildren("NOT"), n - nets) << n;
    int cursor = 0, found = 0, last = -1;
    for (XmlElement e = root.FindChild("NET", &cursor); !e.IsNull(); e = root.FindChild("NET", &cursor)) {
      const int i = std::stoi(e.AttrValue("i"));
      EXPECT_GT(i, last) << n;
      EXPECT_EQ(cursor, i + 1) << n;
      last = i;
      ++found;
    }
    EXPECT_EQ(found, nets) << n;
    EXPECT_EQ(last, n - 1) << n;
  }
}

}  // namespace
