// Reader internals: parsing a file's bytes once they are in memory.
#pragma once

#include "platform/uniqueHandle.h"
#include "xml/xmlParser.h"

// `buffer` holds `size` bytes and a zero after them; UTF-16 text is converted
// to the ANSI code page first. The buffer stays the caller's.
XmlElement XmlParseBuffer(char* buffer, long size, const char* rootName, XmlParseResult* result);

// Opens `path` for reading in binary mode, only when it is a regular file.
// On failure *code is XmlErrFileNotFound (not there), XmlErrNotRegularFile
// or XmlErrFileRead (there, but locked or not readable).
UniqueFile XmlOpenForReading(const char* path, int* code);
