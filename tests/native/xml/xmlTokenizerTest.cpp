// NextToken over short texts: each row lists the tokens as kind:text.
#include <gtest/gtest.h>

#include <string>

#include "xml/xmlTokenizer.h"

namespace {

// Runs the tokenizer over the text and writes each token as its kind, then its text or marker
// where it has one, then the cursor's position, so a row checks both what was found and how much
// was consumed.
std::string Tokens(const char* text) {
  // Indexed by the token kind, so the order must follow the enumerators.
  static const char* const names[] = {"text", "quoted", "open",  "endopen", "close",
                                      "eq",   "decl",   "short", "verb",    "end"};
  XmlCursor c = XmlMakeCursor(text, nullptr);
  std::string out;
  for (;;) {
    const XmlToken t = NextToken(c);
    if (!out.empty()) out += " ";
    out += names[t.kind];
    // The end token leaves before a position is added, which is why the rows finish with a bare
    // "end".
    if (t.kind == TokEnd) break;
    // The marker's own spelling is printed, not the input's: "<![cdata[" is listed as "<![CDATA[".
    if (t.kind == TokVerbatim) out += std::string(":") + t.marker->opener;
    else if (t.kind == TokText || t.kind == TokQuoted) out += ":" + std::string(text + t.start, t.length);
    // Read after the call, so it is the offset where the next token search begins. Blanks after a
    // text or quoted token are already passed: in "<NET a=1/>" NET ends at offset 4 but is listed
    // as @5.
    out += "@" + std::to_string(c.position);
  }
  return out;
}

TEST(XmlTokenizer, Table) {
  struct Row {
    const char* text;
    const char* tokens;
  } rows[] = {
      {"", "end"},
      {" \t\r\n", "end"},
      {"<NET a=1/>", "open@1 text:NET@5 text:a@6 eq@7 text:1@8 short@10 end"},
      {"</x >", "endopen@2 text:x@4 close@5 end"},
      {"<?xml v='1'  ?>", "decl@2 text:xml@6 text:v@7 eq@8 quoted:'1'@13 text:?@14 close@15 end"},
      // An unmatched quote (ended by "<" or the end) is text that starts with it.
      {"\"ab<", "text:\"ab@3 open@4 end"},
      {"'ab", "text:'ab@3 end"},
      {"\"a'b\"x", "quoted:\"a'b\"@5 text:x@6 end"},
      // "/" only ends text before ">"; quotes, "?", "!", "&" belong to it.
      {"a/b/>", "text:a/b@3 short@5 end"},
      {"/x", "text:/x@2 end"},
      {"a&b?!\"c= d", "text:a&b?!\"c@7 eq@8 text:d@10 end"},
      {">=", "close@1 eq@2 end"},
      // Verbatim openers, ignoring ASCII case, before anything else.
      {"<![cdata[x", "verb:<![CDATA[@9 text:x@10 end"},
      {"<pre> <SCRIPT> <!-- <!doctype", "verb:<PRE>@5 verb:<Script>@14 verb:<!--@19 verb:<!DOCTYPE@29 end"},
      {"<PREFIX>", "open@1 text:PREFIX@7 close@8 end"},
  };
  for (const Row& r : rows) EXPECT_EQ(Tokens(r.text), r.tokens) << r.text;
}

// The name must match without regard to ASCII case and be followed by a delimiter. Running out of
// text is no delimiter, so "NET" against "NET" fails, and a null name matches nothing.
TEST(XmlTokenizer, EndTagMatchesNeedsADelimiterAfterTheName) {
  struct Row {
    const char* name;
    const char* endText;
    bool matches;
  } rows[] = {
      {"NET", "net>", true}, {"NET", "NET x>", true}, {"NET", "NETX>", false},
      {"NET", "NE>", false}, {"NET", "NET", false},   {nullptr, "NET>", false},
      {"a", "a/", true},     {"a", "a=", true},       {"a", "a\t", true},
  };
  // A null name is replaced in the message because streaming a null char pointer is not allowed.
  for (const Row& r : rows)
    EXPECT_EQ(EndTagMatches(r.name, r.endText), r.matches) << (r.name ? r.name : "(none)") << " " << r.endText;
}

}  // namespace
