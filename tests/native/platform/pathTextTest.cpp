/*
 * Checks two ways of reading a Windows path of unknown length, and the cut between directory and
 * file name, without a system call. Functors play the two API contracts: one returns the buffer
 * size when the text was cut, the other the size it needs. They go to the readers through
 * std::ref, so the test's own object is called.
 */
#include "platform/pathText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <functional>
#include <string>

namespace {

// GetModuleFileNameW's contract: at most size - 1 characters and a zero; the
// return is size when the text was cut.
struct FakeModuleFileName {
  std::wstring path;
  int calls = 0;
  std::uint32_t operator()(wchar_t* buffer, std::uint32_t size) {
    ++calls;
    if (path.empty()) return 0;
    std::size_t n = std::min<std::size_t>(path.size(), size - 1);
    std::wmemcpy(buffer, path.data(), n);
    buffer[n] = L'\0';
    // With a size of 260, a path of 259 characters gives 259 and is whole; one of 260 gives 260
    // and is cut. A result equal to size is the only sign of a cut.
    return path.size() + 1 > size ? size : static_cast<std::uint32_t>(n);
  }
};

TEST(PathText, ModulePathIsReadWholeWhateverItsLength) {
  for (std::size_t length : {10u, 259u, 260u, 511u, 512u, 700u, 5000u}) {
    SCOPED_TRACE(length);
    FakeModuleFileName fake{std::wstring(length, L'п')};
    std::optional<std::wstring> path = ReadWholeString(std::ref(fake));
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, fake.path);
  }
}

TEST(PathText, ModulePathFailureOrOverlongGivesNothing) {
  FakeModuleFileName failing{L""};
  EXPECT_FALSE(ReadWholeString(std::ref(failing)));
  FakeModuleFileName huge{std::wstring(3000, L'p')};
  EXPECT_FALSE(ReadWholeString(std::ref(huge), 1024)) << "a cut-off path must not come back";
}

// GetFullPathNameW's contract: the length when it fit, else the size needed
// including the zero.
struct FakeFullPathName {
  std::wstring path;
  std::uint32_t operator()(wchar_t* buffer, std::uint32_t size) {
    // Nothing is written in this case. The zero is included, so the result is above size, while a
    // text that fits gives at most size - 1.
    if (path.size() + 1 > size) return static_cast<std::uint32_t>(path.size() + 1);
    std::wmemcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<std::uint32_t>(path.size());
  }
};

TEST(PathText, FullPathGrowsToTheNeededSize) {
  for (std::size_t length : {5u, 259u, 260u, 900u}) {
    SCOPED_TRACE(length);
    FakeFullPathName fake{std::wstring(length, L'f')};
    std::optional<std::wstring> path = ReadSizedString(std::ref(fake));
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, fake.path);
  }
  EXPECT_FALSE(ReadSizedString([](wchar_t*, std::uint32_t) { return 0u; }));
}

TEST(PathText, DirectoryIsCutWhereTheFileNameBegins) {
  struct Case {
    const wchar_t* path;
    std::size_t fileNameAt;  // as GetFullPathNameW gives it
    const wchar_t* directory;
  };
  // The offset counts characters: 3 + 9 + 1 + 6 + 1 = 20 in the first path. Both 0 and an offset
  // past the end of the text give an empty directory.
  for (Case c :
       {Case{L"C:\\Программы\\Lumvex\\lumvex.exe", 20, L"C:\\Программы\\Lumvex\\"}, Case{L"C:\\lumvex.exe", 3, L"C:\\"},
        Case{L"\\\\server\\share\\lumvex.exe", 15, L"\\\\server\\share\\"}, Case{L"lumvex.exe", 0, L""},
        Case{L"C:\\x.exe", 99, L""}}) {
    EXPECT_TRUE(DirectoryOfPath(c.path, c.fileNameAt) == c.directory) << c.fileNameAt;
  }
}

}  // namespace
