// Tokenizer and recursive parser. The reader is lenient (unquoted values,
// valueless attributes, names compared ignoring ASCII case, open elements at
// the end of the text) and strict only about unknown entities.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "xml/xmlTokenizer.h"

// NOLINTNEXTLINE(readability-identifier-naming): the design's name
const XmlMarker VerbatimMarkers[] = {
    {"<![CDATA[", "]]>", 9}, {"<PRE>", "</PRE>", 5}, {"<Script>", "</Script>", 8},
    {"<!--", "-->", 4},      {"<!DOCTYPE", ">", 9},  {nullptr, nullptr, 0},
};

namespace {

constexpr unsigned char kSpace = 1;       // tab, line feed, carriage return, space
constexpr unsigned char kTextStop = 2;    // may end a text token
constexpr unsigned char kDoubleStop = 4;  // ends a scan for a closing double quote
constexpr unsigned char kSingleStop = 8;  // ends a scan for a closing apostrophe
constexpr unsigned char kAmp = 16;        // "&": the token needs decoding

struct CharClasses {
  unsigned char of[256] = {};
  constexpr CharClasses() {
    for (unsigned char c : {'\t', '\n', '\r', ' '}) of[c] = kSpace | kTextStop;
    for (unsigned char c : {'=', '>', '/'}) of[c] = kTextStop;
    for (unsigned char c : {'\0', '<'}) of[c] = kTextStop | kDoubleStop | kSingleStop;
    of[static_cast<unsigned char>('"')] = kDoubleStop;
    of[static_cast<unsigned char>('\'')] = kSingleStop;
    of[static_cast<unsigned char>('&')] = kAmp;
  }
};
constexpr CharClasses kClasses;

XML_ALWAYS_INLINE bool IsSpace(unsigned char c) { return kClasses.of[c] & kSpace; }

inline bool MatchesFolded(const unsigned char* text, const char* word, int length) {
  for (int i = 0; i < length; ++i)
    if (XmlFoldAscii(text[i]) != XmlFoldAscii(static_cast<unsigned char>(word[i]))) return false;
  return true;
}

// Second characters of the openers in VerbatimMarkers, in either case, so most tags
// skip the table walk.
struct OpenerSeconds {
  bool of[256] = {};
  OpenerSeconds() {
    for (const XmlMarker* m = VerbatimMarkers; m->opener; ++m) {
      const auto second = static_cast<unsigned char>(m->opener[1]);
      of[second] = true;
      of[XmlFoldAscii(second)] = true;
      if (second >= 'a' && second <= 'z') of[second - ('a' - 'A')] = true;
    }
  }
};
const OpenerSeconds kOpenerSeconds;

// The first position from p whose character has a class in `mask`, four at a
// time. Every mask includes the zero byte, so no read passes the end.
XML_ALWAYS_INLINE int ScanTo(const unsigned char* t, int p, unsigned char mask) {
  for (;; p += 4) {
    if (kClasses.of[t[p]] & mask) return p;
    if (kClasses.of[t[p + 1]] & mask) return p + 1;
    if (kClasses.of[t[p + 2]] & mask) return p + 2;
    if (kClasses.of[t[p + 3]] & mask) return p + 3;
  }
}

XML_ALWAYS_INLINE XmlToken Token(XmlTokenKind kind, int start, int length) {
  return XmlToken{kind, start, length, nullptr, false};
}

// The rest of a text token whose first character is at `start`, reading on
// from p.
XML_ALWAYS_INLINE XmlToken ReadTextInline(XmlCursor& c, int start, int p, bool amp) {
  const auto* t = reinterpret_cast<const unsigned char*>(c.text);
  for (;;) {
    p = ScanTo(t, p, kTextStop | kAmp);
    const unsigned char x = t[p];
    if (IsSpace(x)) {
      c.position = p + 1;  // the space goes with the token
      return XmlToken{TokText, start, p - start, nullptr, amp};
    }
    if (x == '&' || (x == '/' && t[p + 1] != '>')) {
      amp |= x == '&';
      ++p;
      continue;
    }
    break;
  }
  c.position = p;
  return XmlToken{TokText, start, p - start, nullptr, amp};
}

// The same as a call, for the tokens that range files seldom have.
XmlToken ReadText(XmlCursor& c, int start, int p, bool amp) { return ReadTextInline(c, start, p, amp); }

// A quoted token opened at `start`; false (cursor untouched) when no equal
// quote comes before a "<" or the end.
inline bool ReadQuoted(XmlCursor& c, int start, XmlToken& token) {
  const auto* t = reinterpret_cast<const unsigned char*>(c.text);
  const unsigned char quote = t[start];
  const unsigned char stop = (quote == '"' ? kDoubleStop : kSingleStop) | kAmp;
  bool amp = false;
  int q = start + 1;
  for (;;) {
    q = ScanTo(t, q, stop);
    if (t[q] != '&') break;
    amp = true;
    ++q;
  }
  if (t[q] != quote) return false;
  token = XmlToken{TokQuoted, start, q - start + 1, nullptr, amp};
  ++q;
  while (IsSpace(t[q])) ++q;
  c.position = q;
  return true;
}

// The tokenizer proper, inlined into the parser's main loop.
XML_ALWAYS_INLINE XmlToken ReadTokenAt(XmlCursor& c) {
  const auto* t = reinterpret_cast<const unsigned char*>(c.text);
  int p = c.position;
  unsigned char ch = t[p];
  while (IsSpace(ch)) ch = t[++p];
  if (ch == 0) {
    c.position = p;
    return Token(TokEnd, p, 0);
  }
  const int start = p++;
  bool amp = false;
  switch (ch) {
    case '<': {
      if (c.markers != VerbatimMarkers || kOpenerSeconds.of[t[p]]) {
        for (const XmlMarker* m = c.markers; m->opener; ++m) {
          if (MatchesFolded(t + start, m->opener, m->openerLength)) {
            c.position = start + m->openerLength;
            return XmlToken{TokVerbatim, start, 0, m, false};
          }
        }
      }
      if (t[p] == '/') {
        c.position = p + 1;
        return Token(TokEndTagOpen, start, 2);
      }
      if (t[p] == '?') {
        c.position = p + 1;
        return Token(TokDeclOpen, start, 2);
      }
      c.position = p;
      return Token(TokTagOpen, start, 1);
    }
    case '"':
    case '\'': {
      XmlToken quoted;
      if (ReadQuoted(c, start, quoted)) return quoted;
      break;  // unmatched: a text token that begins with the quote
    }
    case '=': c.position = p; return Token(TokEquals, start, 1);
    case '>': c.position = p; return Token(TokTagClose, start, 1);
    case '/':
      if (t[p] == '>') {
        c.position = p + 1;
        return Token(TokShortClose, start, 2);
      }
      break;
    case '&': amp = true; break;
    default: break;
  }
  return ReadText(c, start, p, amp);
}

// A token, and then the terminator held for its first byte, which it has read.
XML_ALWAYS_INLINE XmlToken ReadToken(XmlCursor& c) {
  const XmlToken token = ReadTokenAt(c);
  if (c.heldAt >= 0) [[unlikely]] {
    c.copy[c.heldAt] = '\0';
    c.heldAt = -1;
  }
  return token;
}

void PrintUnknownEntity(const char* amp) {
  // What follows the "&": through the first ";" of the next eleven
  // characters, else those eleven, never past the end of the text.
  int n = 0;
  while (n < 11 && amp[1 + n] != '\0') {
    ++n;
    if (amp[n] == ';') break;
  }
  std::fputs("unknown escape character: '&", stdout);
  std::fwrite(amp + 1, 1, static_cast<size_t>(n), stdout);
  std::fputs("'", stdout);
}

struct Entity {
  const char* text;  // after the "&"
  int length;        // with the "&"
  char value;
};
constexpr Entity kEntities[] = {
    {"lt;", 4, '<'}, {"gt;", 4, '>'}, {"amp;", 5, '&'}, {"apos;", 6, '\''}, {"quot;", 6, '"'},
};

// The named entity at text[0] ("&..."), nullptr when none fits in `left` characters.
inline const Entity* MatchEntity(const char* text, int left) {
  for (const Entity& e : kEntities)
    if (e.length <= left && MatchesFolded(reinterpret_cast<const unsigned char*>(text + 1), e.text, e.length - 1))
      return &e;
  return nullptr;
}

// The first line feed at or after `from`, or INT_MAX. Sixteen bytes at a
// time where SSE2 is sure to be there, else a word at a time: a line of a
// range file is some fifty bytes, and the C library's memchr is a call per
// line (under Wine, a loop over single bytes).
XML_ALWAYS_INLINE int FindFeed(const XmlCursor& c, int from) {
  const auto* t = reinterpret_cast<const unsigned char*>(c.text);
  int p = from;
#if defined(__SSE2__)
  const __m128i feeds = _mm_set1_epi8('\n');
  for (; p <= c.length - 16; p += 16) {
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + p)), feeds));
    if (hits) return p + __builtin_ctz(static_cast<unsigned>(hits));
  }
#else
  using Word = uintptr_t;
  constexpr Word kOnes = ~Word{0} / 0xFF;
  constexpr Word kHigh = kOnes * 0x80;
  constexpr Word kFeeds = kOnes * '\n';
  for (; p <= c.length - static_cast<int>(sizeof(Word)); p += sizeof(Word)) {
    Word w;
    std::memcpy(&w, t + p, sizeof w);
    w ^= kFeeds;
    if ((w - kOnes) & ~w & kHigh) break;  // a line feed in this word
  }
#endif
  for (; p < c.length; ++p)
    if (t[p] == '\n') return p;
  return INT_MAX;
}

// Counts the line feeds of the text before `to`. The next one is found when
// the one before it is counted, so each is looked for once, in text the parse
// has not changed yet: in place, every line feed is counted before a
// terminator or decoding covers or moves it.
XML_ALWAYS_INLINE void CountLinesInline(XmlCursor& c, int to) {
  while (c.nextFeed < to) {
    ++c.line;
    c.lineStart = c.nextFeed + 1;
    c.nextFeed = FindFeed(c, c.lineStart);
  }
}

#if defined(__GNUC__)
__attribute__((noinline))
#endif
void CountLinesTo(XmlCursor& c, int to) {
  CountLinesInline(c, to);
}

// The check inline and the search a call, except where each element's
// position is taken (MarkPosition).
XML_ALWAYS_INLINE void CountLines(XmlCursor& c, int to) {
  if (c.nextFeed < to) CountLinesTo(c, to);
}

// Ends a stored text at `at`, a delimiter that no stored text includes.
XML_ALWAYS_INLINE void Terminate(XmlCursor& c, int at) {
  if (c.copy == c.text) {
    if (at >= c.position) {  // the tokenizer reads that byte next
      c.heldAt = at;
      return;
    }
    if (c.copy[at] == '\n') CountLines(c, at + 1);
  }
  c.copy[at] = '\0';
}

// A token's text where the tree keeps it, terminated in place.
XML_ALWAYS_INLINE char* Copy(XmlCursor& c, int start, int length) {
  Terminate(c, start + length);
  return c.copy + start;
}

XML_ALWAYS_INLINE bool Fail(XmlCursor& c, int code) {
  c.code = code;
  return false;
}

// Adds the open text run [runStart, end) less its trailing spaces.
bool FlushText(XmlElementRecord* e, XmlCursor& c, int& runStart, int end, bool decode) {
  if (runStart < 0) return true;
  const int start = runStart;
  runStart = -1;
  while (end > start && IsSpace(static_cast<unsigned char>(c.text[end - 1]))) --end;
  bool unknown = false;
  char* text = decode ? DecodeEntities(c, start, end - start, &unknown) : Copy(c, start, end - start);
  if (!text) return Fail(c, XmlErrUnknownEntity);
  return XmlAddText(e, text) || Fail(c, XmlErrOutOfMemory);
}

// The attributes of one start tag. They are gathered, and the element's
// array is made once the tag ends, at the size the growth rule would have
// left (exact after "/>", which trims): one block per element instead of a
// step-sized one and then its trimmed copy. Nothing is carved from the pool
// while a start tag is read, so they are gathered in the free space at the
// pool's top when it has room for all the slots, and an exact array is then
// just claimed where it stands, with no copy; else in slots of their own. A
// tag with more attributes than the slots, or an element that already has
// some, adds them one by one.
class PendingAttrs {
 public:
  XML_ALWAYS_INLINE explicit PendingAttrs(const XmlElementRecord* e) : direct(XmlItemTotal(e) != 0) {
    const XmlPool* pool = e->pool;
    const uintptr_t at = (reinterpret_cast<uintptr_t>(pool->top) + (alignof(XmlAttr) - 1)) & ~(alignof(XmlAttr) - 1);
    inPool = at + sizeof own <= reinterpret_cast<uintptr_t>(pool->end);  // false while there is no chunk
    slot = inPool ? reinterpret_cast<XmlAttr*>(at) : own;
  }

  XML_ALWAYS_INLINE bool Add(XmlElementRecord* e, XmlCursor& c, char* name, char* value) {
    if (!direct && count < kSlots) [[likely]] {
      slot[count++] = XmlAttr{name, value};
      return true;
    }
    return AddDirectly(e, c, name, value);
  }

  // At the end of the tag; `closed` for "/>".
  XML_ALWAYS_INLINE bool Store(XmlElementRecord* e, XmlCursor& c, bool closed) {
    if (count == 0) return true;
    const bool exact = closed && growStep > 1;
    XmlAttr* attrArray;
    if (exact && inPool) {
      attrArray = slot;  // where XmlPoolAlloc would have put it
      e->pool->top = reinterpret_cast<char*>(slot + count);
    } else {
      LeavePool();  // the array may be carved where they stand
      const int room = exact || growStep == 0 ? count : growStep * (count / growStep + 1);
      const size_t bytes = static_cast<size_t>(room) * sizeof(XmlAttr);
      void* array =
          exact ? XmlPoolAlloc(e->pool, bytes, alignof(XmlAttr)) : XmlPoolResizeArray(e->pool, nullptr, bytes);
      if (!array) return Fail(c, XmlErrOutOfMemory);
      attrArray = static_cast<XmlAttr*>(array);
      for (int i = 0; i < count; ++i) attrArray[i] = slot[i];  // a few items: no call
    }
    e->attrs = attrArray;
    e->attrCount = count;
    if (exact) e->exact |= XmlExactAttrs;
    count = 0;
    return true;
  }

 private:
  void LeavePool() {
    if (!inPool) return;
    for (int i = 0; i < count; ++i) own[i] = slot[i];
    slot = own;
    inPool = false;
  }

  // Past the slots, or into an element that had attributes already.
  bool AddDirectly(XmlElementRecord* e, XmlCursor& c, char* name, char* value) {
    LeavePool();  // adding carves from the pool
    for (int i = 0; i < count; ++i)
      if (!XmlAddAttr(e, slot[i].name, slot[i].value)) return Fail(c, XmlErrOutOfMemory);
    count = 0;
    direct = true;
    return XmlAddAttr(e, name, value) || Fail(c, XmlErrOutOfMemory);
  }

  static constexpr int kSlots = 8;
  XmlAttr own[kSlots];
  XmlAttr* slot;
  int count = 0;
  bool direct;
  bool inPool;
};

// The attribute for a pending name and its value token.
XML_ALWAYS_INLINE bool AddAttrWithValue(PendingAttrs& attrs, XmlElementRecord* e, XmlCursor& c, int nameStart,
                                        int nameLength, const XmlToken& tok) {
  int start = tok.start, length = tok.length;
  if (e->decl && c.text[start + length - 1] == '?') --length;
  if (tok.kind == TokQuoted) {
    ++start;
    length -= 2;
  }
  char* value = tok.amp ? DecodeEntities(c, start, length, nullptr) : Copy(c, start, length > 0 ? length : 0);
  if (!value) return Fail(c, XmlErrUnknownEntity);
  return attrs.Add(e, c, Copy(c, nameStart, nameLength), value);
}

bool AddValuelessAttr(PendingAttrs& attrs, XmlElementRecord* e, XmlCursor& c, int start, int length) {
  return attrs.Add(e, c, Copy(c, start, length), nullptr);
}

}  // namespace

XmlCursor XmlMakeCursor(const char* text, char* copy, int length) {
  XmlCursor c{};
  c.text = text;
  c.copy = copy;
  c.first = true;
  c.markers = VerbatimMarkers;
  c.length = length >= 0 ? length : static_cast<int>(std::strlen(text));
  c.nextFeed = FindFeed(c, 0);
  c.line = 1;
  c.heldAt = -1;
  return c;
}

XmlPosition XmlCursorPosition(XmlCursor& c) {
  CountLines(c, c.position);
  return {c.line, c.position - c.lineStart + 1};
}

XmlToken NextToken(XmlCursor& cursor) { return ReadToken(cursor); }

bool EndTagMatches(const char* name, const char* endText) {
  if (!name) return false;
  const size_t n = std::strlen(name);
  const auto* t = reinterpret_cast<const unsigned char*>(endText);
  for (size_t i = 0; i < n; ++i)
    if (t[i] == 0 || XmlFoldAscii(t[i]) != XmlFoldAscii(static_cast<unsigned char>(name[i]))) return false;
  switch (t[n]) {
    case '\n':
    case ' ':
    case '\t':
    case '\r':
    case '/':
    case '<':
    case '>':
    case '=': return true;
    default: return false;
  }
}

bool ReadVerbatim(XmlElementRecord* e, XmlCursor& c, const XmlMarker* marker) {
  const char* from = c.text + c.position;
  const char* closer = std::strstr(from, marker->closer);
  if (!closer) return Fail(c, XmlErrUnmatchedEndTag);
  char* content = Copy(c, c.position, static_cast<int>(closer - from));
  if (!XmlAddVerbatim(e, content, marker->opener, marker->closer)) return Fail(c, XmlErrOutOfMemory);
  c.position = static_cast<int>(closer - c.text) + static_cast<int>(std::strlen(marker->closer));
  return true;
}

char* DecodeEntities(XmlCursor& c, int start, int length, bool* unknown) {
  if (unknown) *unknown = false;
  const char* text = c.text + start;
  char* out = c.copy + start;
  char* w = out;
  // One pass: the output is never longer than the input, and both share
  // indices, so it may overwrite the input it has read. In place, the line
  // feeds are counted as they are read, before the output moves them.
  const bool inPlace = c.copy == c.text;
  if (inPlace) CountLines(c, start);
  int i = 0;
  for (; i < length && text[i] != '\0';) {
    if (inPlace && start + i == c.nextFeed) CountLines(c, start + i + 1);
    if (text[i] != '&') {
      *w++ = text[i++];
      continue;
    }
    int left = length - i;
    if (const void* zero = std::memchr(text + i, 0, static_cast<size_t>(left)))
      left = static_cast<int>(static_cast<const char*>(zero) - (text + i));
    const Entity* entity = MatchEntity(text + i, left);
    if (!entity) {
      // The parse fails here; XmlOpenFile adds the file and the position.
      PrintUnknownEntity(text + i);
      c.position = start + i;
      if (unknown) *unknown = true;
      return nullptr;
    }
    *w++ = entity->value;
    i += entity->length;
  }
  if (w == text + i) {
    // Nothing decoded: the terminator falls on the byte after the text, as for any copy.
    Terminate(c, start + i);
  } else {
    // What is left behind the output was moved forward, and counted.
    *w = '\0';
  }
  return out;
}

namespace {

enum StartTagEnd { kTagFailed, kTagClosed, kTagOpen };

// Where an element's "<" stands; taken before its name is terminated.
XML_ALWAYS_INLINE XmlPosition MarkPosition(XmlCursor& c, int at) {
  CountLinesInline(c, at);
  return {c.line, at - c.lineStart + 1};
}

// ">" (content follows) or "/>" (the element is closed and trimmed).
XML_ALWAYS_INLINE StartTagEnd EndStartTag(PendingAttrs& attrs, XmlElementRecord* e, XmlCursor& c, bool closed) {
  if (!attrs.Store(e, c, closed)) return kTagFailed;
  if (!closed) return kTagOpen;
  ShrinkToFit(e);
  return kTagClosed;
}

enum PlainAttr { kNotPlain, kPlainRead, kPlainFailed };

// The usual attribute, name="value" or name='value' with no "&" in it, read
// straight from the text with the same result as its three tokens. Anything
// else is left to the tokens, with the cursor untouched.
XML_ALWAYS_INLINE PlainAttr ReadPlainAttr(PendingAttrs& attrs, XmlElementRecord* e, XmlCursor& c) {
  const auto* t = reinterpret_cast<const unsigned char*>(c.text);
  // The space before it has gone with the token before: the name starts here.
  int p = c.position;
  const int nameStart = p;
  if (kClasses.of[t[p]] != 0) return kNotPlain;  // no name here, or one the tokens must read
  const int equals = ScanTo(t, p + 1, kTextStop | kAmp);
  const unsigned char quote = t[equals + 1];
  if (t[equals] != '=' || (quote != '"' && quote != '\'')) return kNotPlain;
  const int close = ScanTo(t, equals + 2, (quote == '"' ? kDoubleStop : kSingleStop) | kAmp);
  if (t[close] != quote) return kNotPlain;
  p = close + 1;
  while (IsSpace(t[p])) ++p;
  c.position = p;
  // Both delimiters lie behind the cursor and neither is a line feed: they
  // are terminated at once, with nothing to hold or count.
  c.copy[equals] = '\0';
  c.copy[close] = '\0';
  return attrs.Add(e, c, c.copy + nameStart, c.copy + equals + 2) ? kPlainRead : kPlainFailed;
}

// The rest of a start tag token by token, from where the usual form ends
// (a call: range files seldom need it).
StartTagEnd ReadStartTagTokens(PendingAttrs& attrs, XmlElementRecord* e, XmlCursor& c) {
  int state = 0;
  int nameStart = 0, nameLength = 0;
  for (;;) {
    const XmlToken tok = ReadToken(c);
    // A text that ends inside a start tag was cut off: its last entry may be wrong.
    if (tok.kind == TokEnd) {
      Fail(c, XmlErrUnexpectedEnd);
      return kTagFailed;
    }
    switch (state) {
      case 0:
        if (tok.kind == TokText) {
          nameStart = tok.start;
          nameLength = tok.length;
          state = 1;
          // The usual name="value" in one step; the same tokens the loop would read.
          if (c.text[c.position] == '=') {
            const int q = c.position + 1;
            XmlToken value;
            if ((c.text[q] == '"' || c.text[q] == '\'') && ReadQuoted(c, q, value)) {
              if (!AddAttrWithValue(attrs, e, c, nameStart, nameLength, value)) return kTagFailed;
              state = 0;
            } else {
              c.position = q;
              state = 2;
            }
          }
        } else if (tok.kind == TokTagClose || tok.kind == TokShortClose) {
          return EndStartTag(attrs, e, c, tok.kind == TokShortClose);
        } else {
          Fail(c, XmlErrUnexpectedToken);
          return kTagFailed;
        }
        break;
      case 1:
        if (tok.kind == TokText) {
          if (!AddValuelessAttr(attrs, e, c, nameStart, nameLength)) return kTagFailed;
          nameStart = tok.start;
          nameLength = tok.length;
        } else if (tok.kind == TokTagClose || tok.kind == TokShortClose) {
          if (e->decl && c.text[nameStart + nameLength - 1] == '?') --nameLength;
          if (nameLength > 0 && !AddValuelessAttr(attrs, e, c, nameStart, nameLength)) return kTagFailed;
          return EndStartTag(attrs, e, c, tok.kind == TokShortClose);
        } else if (tok.kind == TokEquals) {
          state = 2;
        } else {
          Fail(c, XmlErrUnexpectedToken);
          return kTagFailed;
        }
        break;
      default:
        if (tok.kind != TokText && tok.kind != TokQuoted) {
          Fail(c, XmlErrUnexpectedToken);
          return kTagFailed;
        }
        if (!AddAttrWithValue(attrs, e, c, nameStart, nameLength, tok)) return kTagFailed;
        state = 0;
        break;
    }
  }
}

// The rest of a start tag after its name: attributes, then "/>" (the element
// is closed and trimmed) or ">" (its content follows).
XML_ALWAYS_INLINE StartTagEnd ReadStartTag(XmlElementRecord* e, XmlCursor& c) {
  PendingAttrs attrs(e);
  // Most tags are plain attributes and then "/>" or ">"; the tokens take over
  // at the first thing that is not (a terminator still held must wait for them).
  if (c.heldAt < 0) {
    for (PlainAttr read; (read = ReadPlainAttr(attrs, e, c)) != kNotPlain;)
      if (read == kPlainFailed) return kTagFailed;
    const char* t = c.text + c.position;
    if (t[0] == '/' && t[1] == '>') {
      c.position += 2;
      return EndStartTag(attrs, e, c, true);
    }
    if (t[0] == '>') {
      c.position += 1;
      return EndStartTag(attrs, e, c, false);
    }
  }
  return ReadStartTagTokens(attrs, e, c);
}

// An element's content, up to its end tag (or one further out).
bool ParseElementContent(XmlElementRecord* e, XmlCursor& c) {
  int runStart = -1;
  for (;;) {
    const XmlToken tok = ReadToken(c);
    if (tok.kind == TokEnd) return false;
    switch (tok.kind) {
      case TokText:
      case TokQuoted:
      case TokEquals:
        if (runStart < 0) runStart = tok.start;
        break;
      case TokTagOpen:
      case TokDeclOpen: {
        if (runStart >= 0 && !FlushText(e, c, runStart, tok.start, false)) return false;
        // A name that starts with an ordinary character is read straight away.
        const auto first = static_cast<unsigned char>(c.text[c.position]);
        const XmlToken name =
            kClasses.of[first] == 0 ? ReadTextInline(c, c.position, c.position + 1, false) : NextToken(c);
        if (name.kind != TokText) return Fail(c, XmlErrMissingStartName);
        if (c.depth >= kXmlMaxDepth) return Fail(c, XmlErrTooDeep);
        const XmlPosition at = MarkPosition(c, tok.start);
        XmlElementRecord* child = XmlAddChild(e, Copy(c, name.start, name.length), tok.kind == TokDeclOpen);
        if (!child) return Fail(c, XmlErrOutOfMemory);
        child->line = at.line;
        child->column = at.column;
        // The child's start tag is read here; only content means a level deeper.
        const StartTagEnd end = ReadStartTag(child, c);
        if (end == kTagFailed) return false;
        if (end == kTagClosed) break;
        ++c.depth;
        const bool closed = ParseElementContent(child, c);
        --c.depth;
        if (!closed) return false;
        if (c.pendingLength == 0) break;
        // An end tag further out closed the child: it closes this element too.
        if (!e->name) return Fail(c, XmlErrUnmatchedEndTag);
        if (EndTagMatches(e->name, c.text + c.pendingStart)) c.pendingLength = 0;
        return true;
      }
      case TokEndTagOpen: {
        if (runStart >= 0 && !FlushText(e, c, runStart, tok.start, true)) return false;
        const XmlToken name = NextToken(c);
        if (name.kind != TokText) return Fail(c, XmlErrMissingEndName);
        if (NextToken(c).kind != TokTagClose) return Fail(c, XmlErrMissingEndName);
        if (!EndTagMatches(e->name, c.text + name.start)) {
          if (c.code == XmlOk) c.warnAt = XmlCursorPosition(c);
          c.code = XmlWarnUnmatchedEndTag;
          c.pendingStart = name.start;
          c.pendingLength = name.length;
        }
        ShrinkToFit(e);
        return true;
      }
      case TokTagClose:
      case TokShortClose: return Fail(c, XmlErrUnexpectedToken);
      case TokVerbatim:
        if (runStart >= 0 && !FlushText(e, c, runStart, tok.start, false)) return false;
        if (!ReadVerbatim(e, c, tok.marker)) return false;
        break;
      case TokEnd: return false;
    }
  }
}

}  // namespace

// The rest of an element's start tag, then its content. The document
// element has no start tag: with the first flag set, the parse begins in content.
bool ParseContent(XmlElementRecord* e, XmlCursor& c) {
  const bool content = c.first;
  c.first = false;
  if (!content) {
    const StartTagEnd end = ReadStartTag(e, c);
    if (end != kTagOpen) return end == kTagClosed;
  }
  return ParseElementContent(e, c);
}
