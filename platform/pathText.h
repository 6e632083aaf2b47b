// Texts whose length the system gives only by trying (module and full
// paths), and the folder part of a path. Portable, so the growth is tested
// natively; platform/programPath.h makes the system's calls.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Paths are UTF-16, so any folder name works whatever the ANSI code page.
// Reads a string whose length is not known in advance from a call with
// GetModuleFileNameW's contract: it copies at most size - 1 characters plus a
// zero and returns the length, or returns size when the text did not fit
// (truncated), or 0 on failure. The buffer grows until the text fits, up to
// maxSize characters. Nothing (no truncated text) on failure.
using TruncatingFill = std::function<std::uint32_t(wchar_t* buffer, std::uint32_t size)>;
std::optional<std::wstring> ReadWholeString(const TruncatingFill& fill, std::uint32_t maxSize = 65536,
                                            std::uint32_t firstSize = 260);

// Same with GetFullPathNameW's contract: returns the length when the text fit,
// else the size it needs including the zero, or 0 on failure.
using SizingFill = std::function<std::uint32_t(wchar_t* buffer, std::uint32_t size)>;
std::optional<std::wstring> ReadSizedString(const SizingFill& fill, std::uint32_t maxSize = 65536,
                                            std::uint32_t firstSize = 260);

// The folder part of a full path, with its trailing backslash: the path cut
// at fileNameAt, where the system says the file name begins (the last
// backslash byte need not be the place on every code page). Empty when there
// is no folder part.
std::wstring DirectoryOfPath(std::wstring_view fullPath, std::size_t fileNameAt);
