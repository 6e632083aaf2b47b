// Reader internals: parsing a file's bytes once they are in memory.
#pragma once

#include "xml/xmlParser.h"

// `buffer` holds `size` bytes and a zero after them; UTF-16 text is converted
// to the ANSI code page first. The buffer stays the caller's.
XmlElement XmlParseBuffer(char* buffer, long size, const char* rootName, XmlParseResult* result);
