// The tokenizer and the recursive parser over one text (reader internals,
// open to the tests).
#pragma once

#include "xml/xmlRecord.h"

struct XmlMarker {
  const char* opener;
  const char* closer;
  int openerLength;
};

// Verbatim sections, ended by an empty pair.
// NOLINTNEXTLINE(readability-identifier-naming): the design's name
extern const XmlMarker VerbatimMarkers[];

enum XmlTokenKind : int {
  TokText,
  TokQuoted,
  TokTagOpen,
  TokEndTagOpen,
  TokTagClose,
  TokEquals,
  TokDeclOpen,
  TokShortClose,
  TokVerbatim,
  TokEnd,
};

struct XmlToken {
  XmlTokenKind kind;
  int start;
  int length;
  const XmlMarker* marker;  // for TokVerbatim
  bool amp;                 // holds an "&" (text and quoted tokens)
};

// With copy == text the parse works in place: the tree's texts are
// terminated inside the text it reads, so a file is held once. A terminator
// for the byte the tokenizer reads next waits until it has read it, and line
// feeds are counted before a terminator or decoding covers or moves them, so
// positions still count the text as it was.
struct XmlCursor {
  const char* text;
  char* copy;  // where the tree's texts live: the text itself, or a copy of it
  int position;
  int code;
  int pendingStart;   // name of an unmatched end tag travelling outward
  int pendingLength;  // non-zero while there is one
  bool first;         // the document element's parse starts in content
  const XmlMarker* markers;
  int depth;           // elements open around the current one
  XmlPosition warnAt;  // just after the first unmatched end tag
  int length;          // of the text
  int nextFeed;        // the first line feed not yet counted, or INT_MAX (the elements' positions, the errors')
  int line;            // 1-based line before nextFeed
  int lineStart;       // where that line begins
  int heldAt;          // a terminator still to write there, or -1
};

// `length`: of the text when the caller knows it, -1 to measure it. It may
// also be the length of a zero-terminated buffer with a zero byte inside: the
// parse ends at that byte and counts no line feed behind it.
XmlCursor XmlMakeCursor(const char* text, char* copy, int length = -1);
// Line and column of the cursor's position in the text as it was before the parse.
XmlPosition XmlCursorPosition(XmlCursor& cursor);
XmlToken NextToken(XmlCursor& cursor);
bool ParseContent(XmlElementRecord* element, XmlCursor& cursor);
bool EndTagMatches(const char* name, const char* endText);
bool ReadVerbatim(XmlElementRecord* element, XmlCursor& cursor, const XmlMarker* marker);

// Decodes the five named entities of text[start, start + length) into the
// copy at the same place and terminates it there. An unknown entity prints
// its message (no line feed); the result is then nullptr, the cursor's
// position is set to the "&" and *unknown is set.
char* DecodeEntities(XmlCursor& cursor, int start, int length, bool* unknown);

void XmlExitProcess(int exitCode);  // through the hook
