// Tokenizer and recursive parser. The reader is lenient (unquoted values,
// valueless attributes, names compared ignoring ASCII case, open elements at
// the end of the text) and strict only about unknown entities.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "xml/xmlTokenizer.h"

const XmlMarker VerbatimMarkers[] = {
    {"<![CDATA[", "]]>", 9},
    {"<PRE>", "</PRE>", 5},
    {"<Script>", "</Script>", 8},
    {"<!--", "-->", 4},
    {"<!DOCTYPE", ">", 9},
    {nullptr, nullptr, 0},
};

namespace {

constexpr unsigned char kSpace = 1;     // tab, line feed, carriage return, space
constexpr unsigned char kTextStop = 2;  // may end a text token

struct CharClasses {
  unsigned char of[256] = {};
  constexpr CharClasses() {
    for (unsigned char c : {'\t', '\n', '\r', ' '}) of[c] = kSpace | kTextStop;
    for (unsigned char c : {'\0', '<', '=', '>', '/'}) of[c] = kTextStop;
  }
};
constexpr CharClasses kClasses;

inline bool IsSpace(unsigned char c) { return kClasses.of[c] & kSpace; }

inline bool MatchesFolded(const unsigned char* text, const char* word, int length) {
  for (int i = 0; i < length; ++i)
    if (XmlFoldAscii(text[i]) != XmlFoldAscii(static_cast<unsigned char>(word[i]))) return false;
  return true;
}

inline XmlToken Token(XmlTokenKind kind, int start, int length) { return XmlToken{kind, start, length, nullptr}; }

// The tokenizer proper, inlined into the parser.
inline XmlToken ReadToken(XmlCursor& c) {
  const auto* t = reinterpret_cast<const unsigned char*>(c.text);
  int p = c.position;
  unsigned char ch;
  for (;;) {
    ch = t[p];
    if (ch == 0) {
      c.position = p;
      return Token(TokEnd, p, 0);
    }
    ++p;
    if (!IsSpace(ch)) break;
  }
  const int start = p - 1;
  switch (ch) {
    case '<': {
      // Every verbatim opener starts with "<".
      for (const XmlMarker* m = c.markers; m->opener; ++m) {
        if (MatchesFolded(t + start, m->opener, m->openerLength)) {
          c.position = start + m->openerLength;
          return XmlToken{TokVerbatim, start, 0, m};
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
      int q = p;
      while (t[q] != ch && t[q] != '<' && t[q] != 0) ++q;
      if (t[q] == ch) {
        const int length = q - start + 1;
        ++q;
        while (IsSpace(t[q])) ++q;
        c.position = q;
        return Token(TokQuoted, start, length);
      }
      break;  // unmatched: a text token that begins with the quote
    }
    case '=':
      c.position = p;
      return Token(TokEquals, start, 1);
    case '>':
      c.position = p;
      return Token(TokTagClose, start, 1);
    case '/':
      if (t[p] == '>') {
        c.position = p + 1;
        return Token(TokShortClose, start, 2);
      }
      break;
    default:
      break;
  }
  for (;;) {
    const unsigned char x = t[p];
    if (!(kClasses.of[x] & kTextStop)) {
      ++p;
      continue;
    }
    if (IsSpace(x)) {
      c.position = p + 1;  // the space goes with the token
      return Token(TokText, start, p - start);
    }
    if (x == '/' && t[p + 1] != '>') {
      ++p;
      continue;
    }
    break;
  }
  c.position = p;
  return Token(TokText, start, p - start);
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

// Length of the named entity at text[0] ("&..."), 0 when there is none
// within `left` characters.
inline const Entity* MatchEntity(const char* text, int left) {
  for (const Entity& e : kEntities)
    if (e.length <= left && MatchesFolded(reinterpret_cast<const unsigned char*>(text + 1), e.text, e.length - 1))
      return &e;
  return nullptr;
}

// Copies a token's text into the element's pool.
inline char* Copy(XmlElementRecord* e, const XmlCursor& c, int start, int length) {
  return XmlPoolCopyText(e->pool, c.text + start, static_cast<size_t>(length));
}

inline bool Fail(XmlCursor& c, int code) {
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
  char* text = decode ? DecodeEntities(e->pool, c.text + start, end - start, &unknown) : Copy(e, c, start, end - start);
  if (!text) return Fail(c, unknown ? XmlErrUnknownEntity : XmlErrOutOfMemory);
  return XmlAddText(e, text) || Fail(c, XmlErrOutOfMemory);
}

bool AddValuelessAttr(XmlElementRecord* e, XmlCursor& c, int start, int length) {
  char* name = Copy(e, c, start, length);
  return (name && XmlAddAttr(e, name, nullptr)) || Fail(c, XmlErrOutOfMemory);
}

}  // namespace

XmlCursor XmlMakeCursor(const char* text) {
  XmlCursor c{};
  c.text = text;
  c.first = true;
  c.markers = VerbatimMarkers;
  return c;
}

XmlToken NextToken(XmlCursor& cursor) { return ReadToken(cursor); }

bool EndTagMatches(const char* name, const char* endText) {
  if (!name) return false;
  const size_t n = std::strlen(name);
  const auto* t = reinterpret_cast<const unsigned char*>(endText);
  for (size_t i = 0; i < n; ++i)
    if (t[i] == 0 || XmlFoldAscii(t[i]) != XmlFoldAscii(static_cast<unsigned char>(name[i]))) return false;
  switch (t[n]) {
    case '\n': case ' ': case '\t': case '\r': case '/': case '<': case '>': case '=':
      return true;
    default:
      return false;
  }
}

bool ReadVerbatim(XmlElementRecord* e, XmlCursor& c, const XmlMarker* marker) {
  const char* from = c.text + c.position;
  const char* closer = std::strstr(from, marker->closer);
  if (!closer) return Fail(c, XmlErrUnmatchedEndTag);
  char* content = XmlPoolCopyText(e->pool, from, static_cast<size_t>(closer - from));
  if (!content || !XmlAddVerbatim(e, content, marker->opener, marker->closer)) return Fail(c, XmlErrOutOfMemory);
  c.position = static_cast<int>(closer - c.text) + static_cast<int>(std::strlen(marker->closer));
  return true;
}

char* DecodeEntities(XmlPool* pool, const char* text, int length, bool* unknown) {
  if (unknown) *unknown = false;
  if (length <= 0) return XmlPoolCopyText(pool, "", 0);
  const void* zero = std::memchr(text, 0, static_cast<size_t>(length));
  const int n = zero ? static_cast<int>(static_cast<const char*>(zero) - text) : length;
  const char* amp = static_cast<const char*>(std::memchr(text, '&', static_cast<size_t>(n)));
  if (!amp) return XmlPoolCopyText(pool, text, static_cast<size_t>(n));
  int count = 0;
  for (int i = 0; i < n; ++count) {
    if (text[i] != '&') {
      ++i;
      continue;
    }
    const Entity* e = MatchEntity(text + i, n - i);
    if (!e) {
      PrintUnknownEntity(text + i);
      XmlExitProcess(255);
      if (unknown) *unknown = true;
      return nullptr;
    }
    i += e->length;
  }
  auto* out = static_cast<char*>(XmlPoolAlloc(pool, static_cast<size_t>(count) + 1, 1));
  if (!out) return nullptr;
  char* w = out;
  for (int i = 0; i < n;) {
    if (text[i] == '&') {
      const Entity* e = MatchEntity(text + i, n - i);
      *w++ = e->value;
      i += e->length;
    } else {
      *w++ = text[i++];
    }
  }
  *w = '\0';
  return out;
}

bool ParseContent(XmlElementRecord* e, XmlCursor& c) {
  bool content = c.first;
  c.first = false;
  int state = 0;
  int nameStart = 0, nameLength = 0;
  int runStart = -1;
  for (;;) {
    const XmlToken tok = ReadToken(c);
    if (tok.kind == TokEnd) return false;
    if (!content) {
      switch (state) {
        case 0:
          if (tok.kind == TokText) {
            nameStart = tok.start;
            nameLength = tok.length;
            state = 1;
          } else if (tok.kind == TokTagClose) {
            content = true;
          } else if (tok.kind == TokShortClose) {
            ShrinkToFit(e);
            return true;
          } else {
            return Fail(c, XmlErrUnexpectedToken);
          }
          break;
        case 1:
          if (tok.kind == TokText) {
            if (!AddValuelessAttr(e, c, nameStart, nameLength)) return false;
            nameStart = tok.start;
            nameLength = tok.length;
          } else if (tok.kind == TokTagClose || tok.kind == TokShortClose) {
            if (e->decl && c.text[nameStart + nameLength - 1] == '?') --nameLength;
            if (nameLength > 0 && !AddValuelessAttr(e, c, nameStart, nameLength)) return false;
            state = 0;
            if (tok.kind == TokShortClose) {
              ShrinkToFit(e);
              return true;
            }
            content = true;
          } else if (tok.kind == TokEquals) {
            state = 2;
          } else {
            return Fail(c, XmlErrUnexpectedToken);
          }
          break;
        default: {
          if (tok.kind != TokText && tok.kind != TokQuoted) return Fail(c, XmlErrUnexpectedToken);
          int start = tok.start, length = tok.length;
          if (e->decl && c.text[start + length - 1] == '?') --length;
          if (tok.kind == TokQuoted) {
            ++start;
            length -= 2;
          }
          char* name = Copy(e, c, nameStart, nameLength);
          if (!name) return Fail(c, XmlErrOutOfMemory);
          bool unknown = false;
          char* value = DecodeEntities(e->pool, c.text + start, length, &unknown);
          if (!value) return Fail(c, unknown ? XmlErrUnknownEntity : XmlErrOutOfMemory);
          if (!XmlAddAttr(e, name, value)) return Fail(c, XmlErrOutOfMemory);
          state = 0;
          break;
        }
      }
      continue;
    }
    switch (tok.kind) {
      case TokText:
      case TokQuoted:
      case TokEquals:
        if (runStart < 0) runStart = tok.start;
        break;
      case TokTagOpen:
      case TokDeclOpen: {
        if (!FlushText(e, c, runStart, tok.start, false)) return false;
        const XmlToken name = ReadToken(c);
        if (name.kind != TokText) return Fail(c, XmlErrMissingStartName);
        if (c.depth >= kXmlMaxDepth) return Fail(c, XmlErrTooDeep);
        char* childName = Copy(e, c, name.start, name.length);
        XmlElementRecord* child = childName ? XmlAddChild(e, childName, tok.kind == TokDeclOpen) : nullptr;
        if (!child) return Fail(c, XmlErrOutOfMemory);
        ++c.depth;
        const bool closed = ParseContent(child, c);
        --c.depth;
        if (!closed) return false;
        if (c.pendingLength == 0) break;
        // An end tag further out closed the child: it closes this element too.
        if (!e->name) return Fail(c, XmlErrUnmatchedEndTag);
        if (EndTagMatches(e->name, c.text + c.pendingStart)) c.pendingLength = 0;
        return true;
      }
      case TokEndTagOpen: {
        if (!FlushText(e, c, runStart, tok.start, true)) return false;
        const XmlToken name = ReadToken(c);
        if (name.kind != TokText) return Fail(c, XmlErrMissingEndName);
        if (ReadToken(c).kind != TokTagClose) return Fail(c, XmlErrMissingEndName);
        if (!EndTagMatches(e->name, c.text + name.start)) {
          c.code = XmlWarnUnmatchedEndTag;
          c.pendingStart = name.start;
          c.pendingLength = name.length;
        }
        ShrinkToFit(e);
        return true;
      }
      case TokTagClose:
      case TokShortClose:
        return Fail(c, XmlErrUnexpectedToken);
      case TokVerbatim:
        if (!FlushText(e, c, runStart, tok.start, false)) return false;
        if (!ReadVerbatim(e, c, tok.marker)) return false;
        break;
      case TokEnd:
        return false;
    }
  }
}
