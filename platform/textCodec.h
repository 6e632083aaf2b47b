// UTF-16 detection and conversion to the ANSI code page, for the XML reader.
// Windows uses IsTextUnicode and WideCharToMultiByte (CP_ACP); the native
// build has stand-ins that take the ANSI code page to be 1251.
#pragma once

#include <string>
#include <string_view>

// Whether `size` bytes look like little-endian UTF-16 text: IsTextUnicode
// with all tests on Windows, TextLooksUnicode natively.
bool TextIsUnicode(const void* buffer, int size);

// The platform's answer for the texts a range file can hold, in portable
// form, so lumvex-tool reads a file the way the program does: odd sizes and
// a reversed byte-order mark are never UTF-16; in the first 512 bytes a
// byte-swapped NUL, tab, line feed, carriage return or space unit (a
// U+0000 only before the last unit) says it is not; otherwise a byte-order
// mark, or a zero byte there other than the last one, says it is.
bool TextLooksUnicode(const void* buffer, int size);

// Converts `count` UTF-16 code units (read little-endian from `units`, which
// needs no alignment) to ANSI bytes. With `capacity` 0 it returns the bytes
// needed; otherwise the bytes written, or 0 when they do not fit.
// Code units the code page lacks become "?", one each.
int WideToAnsi(const void* units, int count, char* out, int capacity);

// The character a code page 1251 byte stands for (0x98, unassigned, as U+0098).
char16_t Cp1251ToUnicode(unsigned char byte);

// Code page 1251 text as UTF-8 (for files, and the tool's standard output).
std::string Utf8FromCp1251(std::string_view text);
