/*
 * Both readers hand `fill` a fresh buffer each round and accept a text only when its length is
 * below the buffer size, since an equal length can mean it was cut off. A length of 0 ends the
 * read with nothing.
 */
#include "platform/pathText.h"

#include <algorithm>
#include <vector>

std::optional<std::wstring> ReadWholeString(const TruncatingFill& fill, std::uint32_t maxSize,
                                            std::uint32_t firstSize) {
  // Starting from at least 2 keeps the doubling from sticking at 0. By default the sizes run from
  // 260 to 33280; the next, 66560, exceeds maxSize and is not tried.
  for (std::uint32_t size = std::max(firstSize, 2u); size <= maxSize; size *= 2) {
    std::vector<wchar_t> buffer(size, L'\0');
    std::uint32_t length = fill(buffer.data(), size);
    if (length == 0) return std::nullopt;
    if (length < size) return std::wstring(buffer.data(), length);
  }
  return std::nullopt;
}

std::optional<std::wstring> ReadSizedString(const SizingFill& fill, std::uint32_t maxSize, std::uint32_t firstSize) {
  std::uint32_t size = firstSize;
  // A second round covers a text that grew between the calls.
  for (int round = 0; round < 3 && size <= maxSize; ++round) {
    std::vector<wchar_t> buffer(size, L'\0');
    std::uint32_t length = fill(buffer.data(), size);
    if (length == 0) return std::nullopt;
    if (length < size) return std::wstring(buffer.data(), length);
    // Growing by at least one avoids repeating a size that just failed.
    size = std::max(length, size + 1);
  }
  return std::nullopt;
}

std::wstring DirectoryOfPath(std::wstring_view fullPath, std::size_t fileNameAt) {
  if (fileNameAt == 0 || fileNameAt > fullPath.size()) return {};
  return std::wstring(fullPath.substr(0, fileNameAt));
}
