// A slow, literal second reader for differential fuzzing: one character at a
// time, std::string storage, no pool and no fast paths. The fuzzer checks that
// the real reader gives the same code, stop position, tree, element positions
// and array storage.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace xmlref {

// Next cuts a zero-terminated text into tokens, ParseContent builds a Node tree from them by
// calling itself for each child element, and Dump turns the tree into one comparable string. Every
// level shares one Cursor, which holds the read position, the code, the depth and an end tag still
// waiting for its element. ParseContent returns true when its element was closed and false when
// reading stops, whether by an error or at the end of the text, so the code must be read along
// with the result. Each text needs a fresh Cursor.
enum Kind { Text, Quoted, TagOpen, EndTagOpen, TagClose, Equals, DeclOpen, ShortClose, Verbatim, End };

// Entry i here pairs with entry i of kClosers, and Token::marker carries that index. Next tries
// exactly five, so a new pair also needs its loop bound raised. Openers match in any letter case,
// closers only as written.
constexpr const char* kOpeners[] = {"<![CDATA[", "<PRE>", "<Script>", "<!--", "<!DOCTYPE"};
constexpr const char* kClosers[] = {"]]>", "</PRE>", "</Script>", "-->", ">"};
constexpr int kMaxDepth = 1000;
constexpr int kStep = 50;

inline bool IsSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
inline unsigned char Fold(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + 32) : u;
}
inline bool FoldEqual(const char* text, const char* word, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (Fold(text[i]) != Fold(word[i])) return false;
  return true;
}

struct Token {
  Kind kind;
  int start;
  int length;
  int marker;
};

struct Node {
  bool hasName = false;
  std::string name;
  bool decl = false;
  // Set when the element's own parse met a closing token, matching or not. An element ended by an
  // end tag that its child read keeps false.
  bool trimmed = false;
  int line = 0, column = 0;  // of the start tag's "<"
  int children = 0, attrs = 0, texts = 0, verbatims = 0;
  std::vector<std::string> items;  // in the order added; "" stands for the next child
  std::vector<std::unique_ptr<Node>> kids;
};

struct Cursor {
  const char* t;
  int pos = 0;
  int code = 0;
  int pendStart = 0;
  int pendLength = 0;
  int warnPos = 0;  // just after the first unmatched end tag
  bool first = true;
  int depth = 0;
  int counted = 0;  // line feeds are counted up to here
  int line = 1;
  int lineStart = 0;
};

// Line and column of `at`; the positions asked for only grow.
inline void PositionOf(Cursor& c, int at, int& line, int& column) {
  for (; c.counted < at; ++c.counted) {
    if (c.t[c.counted] == '\n') {
      ++c.line;
      c.lineStart = c.counted + 1;
    }
  }
  line = c.line;
  column = at - c.lineStart + 1;
}

inline Token Next(Cursor& c) {
  const char* t = c.t;
  char ch;
  for (;;) {
    ch = t[c.pos];
    if (ch == 0) return {End, c.pos, 0, -1};
    ++c.pos;
    if (!IsSpace(ch)) break;
  }
  const int start = c.pos - 1;
  for (int m = 0; m < 5; ++m) {
    const size_t n = std::char_traits<char>::length(kOpeners[m]);
    if (FoldEqual(t + start, kOpeners[m], n)) {
      c.pos = start + static_cast<int>(n);
      return {Verbatim, start, 0, m};
    }
  }
  // A quotation needs its closing mark before any "<" or the end of the text; "ab" then has length
  // 4, marks included. Without one the opening mark begins an ordinary Text, which may stop
  // earlier, at a space or "=".
  if (ch == '"' || ch == '\'') {
    int p = c.pos, length = 1;
    for (;;) {
      const char x = t[p];
      if (x == 0 || x == '<') break;
      ++p;
      ++length;
      if (x == ch) {
        while (IsSpace(t[p])) ++p;
        c.pos = p;
        return {Quoted, start, length, -1};
      }
    }
    c.pos = start + 1;
  } else if (ch == '=') {
    return {Equals, start, 1, -1};
  } else if (ch == '>') {
    return {TagClose, start, 1, -1};
  } else if (ch == '<') {
    if (t[c.pos] == '/') return ++c.pos, Token{EndTagOpen, start, 2, -1};
    if (t[c.pos] == '?') return ++c.pos, Token{DeclOpen, start, 2, -1};
    return {TagOpen, start, 1, -1};
  } else if (ch == '/' && t[c.pos] == '>') {
    ++c.pos;
    return {ShortClose, start, 2, -1};
  }
  int length = 1;
  for (;;) {
    const char x = t[c.pos];
    if (x == 0) break;
    if (IsSpace(x)) {
      ++c.pos;
      break;
    }
    if (x == '<' || x == '=' || x == '>' || (x == '/' && t[c.pos + 1] == '>')) break;
    ++c.pos;
    ++length;
  }
  return {Text, start, length, -1};
}

// false: an unknown entity, whose "&" stands at text[*at].
inline bool Decode(const char* text, int length, std::string& out, int* at) {
  static const char* const names[] = {"&lt;", "&gt;", "&amp;", "&apos;", "&quot;"};
  static const char values[] = {'<', '>', '&', '\'', '"'};
  out.clear();
  int i = 0;
  while (i < length && text[i] != 0) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    int e = 0;
    for (; e < 5; ++e) {
      const int n = static_cast<int>(std::char_traits<char>::length(names[e]));
      if (n <= length - i && FoldEqual(text + i, names[e], static_cast<size_t>(n))) {
        out += values[e];
        i += n;
        break;
      }
    }
    if (e == 5) {
      *at = i;
      return false;
    }
  }
  return true;
}

// After the name a delimiter must follow, so "</ab>" does not close element "a". The document node
// has no name and matches nothing.
inline bool EndTagMatches(const Node& e, const char* end) {
  if (!e.hasName) return false;
  for (size_t i = 0; i < e.name.size(); ++i)
    if (end[i] == 0 || Fold(end[i]) != Fold(e.name[i])) return false;
  const char x = end[e.name.size()];
  return x == '\n' || x == ' ' || x == '\t' || x == '\r' || x == '/' || x == '<' || x == '>' || x == '=';
}

inline std::string Quote(const std::string& s) { return "\"" + s + "\""; }

inline void AddAttr(Node& e, const std::string& name, const std::string* value) {
  e.items.push_back("@" + Quote(name) + (value ? "=" + Quote(*value) : std::string()));
  ++e.attrs;
}

inline void AddText(Node& e, const std::string& text) {
  e.items.push_back("T" + Quote(text));
  ++e.texts;
}

inline bool Fail(Cursor& c, int code) {
  c.code = code;
  return false;
}

// Ends the run of text begun at `run`, dropping trailing white space but keeping the inner: "a  =
// b " becomes "a  = b". Callers ask for decoding only before an end tag, so text followed by a
// child or a verbatim block keeps its entities as written.
inline bool Flush(Node& e, Cursor& c, int& run, int end, bool decode) {
  if (run < 0) return true;
  while (end > run && IsSpace(c.t[end - 1])) --end;
  std::string text(c.t + run, static_cast<size_t>(end - run));
  const int start = run;
  run = -1;
  if (decode) {
    std::string decoded;
    int at = 0;
    if (!Decode(text.c_str(), static_cast<int>(text.size()), decoded, &at)) {
      c.pos = start + at;
      return Fail(c, 16);
    }
    text = decoded;
  }
  AddText(e, text);
  return true;
}

// The first call starts in document content; later ones start just after an element's name. Within
// a start tag, state 0 waits for an attribute name, 1 holds a name whose value may follow, and 2
// waits for that value.
inline bool ParseContent(Node& e, Cursor& c) {
  bool content = c.first;
  c.first = false;
  int state = 0, nameStart = 0, nameLength = 0, run = -1;
  for (;;) {
    const Token k = Next(c);
    // In content the end of the text leaves the code as it was, 0 or 1, and an unfinished run of
    // text is not added.
    if (k.kind == End) return content ? false : Fail(c, 17);  // cut off inside a start tag
    if (!content) {
      if (state == 0) {
        if (k.kind == Text) {
          nameStart = k.start, nameLength = k.length, state = 1;
        } else if (k.kind == TagClose) {
          content = true;
        } else if (k.kind == ShortClose) {
          e.trimmed = true;
          return true;
        } else {
          return Fail(c, 8);
        }
      } else if (state == 1) {
        if (k.kind == Text) {
          AddAttr(e, std::string(c.t + nameStart, static_cast<size_t>(nameLength)), nullptr);
          nameStart = k.start, nameLength = k.length;
        } else if (k.kind == TagClose || k.kind == ShortClose) {
          std::string name(c.t + nameStart, static_cast<size_t>(nameLength));
          // In <?xml a="1"?> the "?" arrives as a Text of its own, so stripping it leaves an empty
          // name and nothing is added. The declaration stays open after the ">" and takes what
          // follows as its content.
          if (e.decl && name.back() == '?') name.pop_back();
          if (!name.empty()) AddAttr(e, name, nullptr);
          if (k.kind == ShortClose) {
            e.trimmed = true;
            return true;
          }
          content = true;
        } else if (k.kind == Equals) {
          state = 2;
        } else {
          return Fail(c, 8);
        }
      } else {
        if (k.kind != Text && k.kind != Quoted) return Fail(c, 8);
        std::string value(c.t + k.start, static_cast<size_t>(k.length));
        if (e.decl && value.back() == '?') value.pop_back();
        if (k.kind == Quoted) value = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
        std::string decoded;
        int at = 0;
        if (!Decode(value.c_str(), static_cast<int>(value.size()), decoded, &at)) {
          // For a quoted value "x&y;" starting at index 10, `at` is 1 and the position becomes 12,
          // that of the "&".
          c.pos = k.start + (k.kind == Quoted ? 1 : 0) + at;
          return Fail(c, 16);
        }
        AddAttr(e, std::string(c.t + nameStart, static_cast<size_t>(nameLength)), &decoded);
        state = 0;
      }
      continue;
    }
    switch (k.kind) {
      case Text:
      case Quoted:
      case Equals:
        if (run < 0) run = k.start;
        break;
      case TagOpen:
      case DeclOpen: {
        if (!Flush(e, c, run, k.start, false)) return false;
        const Token name = Next(c);
        if (name.kind != Text) return Fail(c, 4);
        // The depth counts the elements already open: the 1000th nested one passes with 999, the
        // next fails with 1000.
        if (c.depth >= kMaxDepth) return Fail(c, 13);
        auto child = std::make_unique<Node>();
        child->hasName = true;
        child->name.assign(c.t + name.start, static_cast<size_t>(name.length));
        child->decl = k.kind == DeclOpen;
        PositionOf(c, k.start, child->line, child->column);
        Node& ch = *child;
        // Linked in before its content is read, so a failed parse still leaves the part read so
        // far for Dump. The reference `ch` stays valid because the Node itself does not move when
        // `kids` grows.
        e.kids.push_back(std::move(child));
        e.items.push_back("");
        ++e.children;
        ++c.depth;
        const bool closed = ParseContent(ch, c);
        --c.depth;
        if (!closed) return false;
        if (c.pendLength == 0) break;
        // In "<a><b></a>", b leaves "a" pending and closes; then a matches, clears it and closes
        // too, with the code still 1. A name that no open element has climbs to the document node
        // and fails with 7.
        if (!e.hasName) return Fail(c, 7);
        if (EndTagMatches(e, c.t + c.pendStart)) c.pendLength = 0;
        return true;
      }
      case EndTagOpen: {
        if (!Flush(e, c, run, k.start, true)) return false;
        const Token name = Next(c);
        if (name.kind != Text) return Fail(c, 5);
        if (Next(c).kind != TagClose) return Fail(c, 5);
        if (!EndTagMatches(e, c.t + name.start)) {
          if (c.code == 0) c.warnPos = c.pos;
          c.code = 1;
          c.pendStart = name.start;
          c.pendLength = name.length;
        }
        e.trimmed = true;
        return true;
      }
      case TagClose:
      case ShortClose: return Fail(c, 8);
      case Verbatim: {
        if (!Flush(e, c, run, k.start, false)) return false;
        const char* from = c.t + c.pos;
        // The first closer wins, so a DOCTYPE ends at its first ">", even one inside brackets.
        // Without a closer the position stays just after the opener.
        const char* at = std::strstr(from, kClosers[k.marker]);
        if (!at) return Fail(c, 7);
        e.items.push_back(std::string("V") + kOpeners[k.marker] + Quote(std::string(from, at)));
        ++e.verbatims;
        c.pos += static_cast<int>(at - from + std::strlen(kClosers[k.marker]));
        break;
      }
      case End: return false;
    }
  }
}

// Items an array of `count` has room for after a parse.
inline int Room(const Node& e, int count) {
  if (count == 0) return 0;
  // Without trimming, 49 items give room for 50, but 50 items give 100.
  return e.trimmed ? count : kStep * (count / kStep + 1);
}

inline std::string Dump(const Node& e) {
  std::string out = e.hasName ? e.name : "#doc";
  if (e.decl) out += "?";
  if (e.hasName) out += "@" + std::to_string(e.line) + ":" + std::to_string(e.column);
  out += "[" + std::to_string(Room(e, e.children)) + "," + std::to_string(Room(e, e.attrs)) + "," +
         std::to_string(Room(e, e.texts)) + "," + std::to_string(Room(e, e.verbatims)) + "]{";
  size_t kid = 0;
  // An empty item can only mean a child, since the others begin with "@", "T" or "V".
  for (const std::string& item : e.items) out += " " + (item.empty() ? Dump(*e.kids[kid++]) : item);
  return out + "}";
}

}  // namespace xmlref
