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
};

struct XmlCursor {
  const char* text;
  int position;
  int code;
  int pendingStart;   // name of an unmatched end tag travelling outward
  int pendingLength;  // non-zero while there is one
  bool first;         // the document element's parse starts in content
  const XmlMarker* markers;
  int depth;          // elements open around the current one
};

XmlCursor XmlMakeCursor(const char* text);
XmlToken NextToken(XmlCursor& cursor);
bool ParseContent(XmlElementRecord* element, XmlCursor& cursor);
bool EndTagMatches(const char* name, const char* endText);
bool ReadVerbatim(XmlElementRecord* element, XmlCursor& cursor, const XmlMarker* marker);

// Decodes the five named entities into a text of the pool. An unknown entity
// prints its message and ends the process through the exit hook; if the hook
// returns, the result is nullptr with *unknown set. nullptr without it: no memory.
char* DecodeEntities(XmlPool* pool, const char* text, int length, bool* unknown);

void XmlExitProcess(int exitCode);  // through the hook
