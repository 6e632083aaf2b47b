// The program path readers against the system's own answers.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/pathText.h"
#include "platform/programPath.h"
#include "platform/win32.h"

namespace {

// The path readers start small here, so the system's own truncation and
// sizing answers drive their growth.
TEST(ProgramPathTest, SystemAnswersGrowTheBuffersToTheWholePath) {
  wchar_t module[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
  ASSERT_GT(length, 8u);
  std::optional<std::wstring> whole = ReadWholeString(
      [](wchar_t* buffer, std::uint32_t size) {
        return static_cast<std::uint32_t>(GetModuleFileNameW(nullptr, buffer, size));
      },
      65536, 4);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, module);

  std::optional<std::wstring> full = ReadSizedString(
      [&](wchar_t* buffer, std::uint32_t size) {
        wchar_t* filePart = nullptr;
        return static_cast<std::uint32_t>(GetFullPathNameW(module, size, buffer, &filePart));
      },
      65536, 4);
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, module);
  EXPECT_EQ(ProgramPath(), std::optional<std::wstring>(module));
}

}  // namespace
