#include "app/settingsCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

TEST(SettingsCodec, NonZeroReadsAsOnAndIsWrittenAsOne) {
  struct Case {
    std::uint32_t stored;
    bool on;
    std::uint32_t written;
  };
  for (Case c : {Case{0, false, 0}, Case{1, true, 1}, Case{5, true, 1}, Case{0x80000000u, true, 1}}) {
    SCOPED_TRACE(c.stored);
    StoredSettings stored;
    stored.autoRun = c.stored;
    stored.inetEnable = c.stored;
    AppState state;
    DecodeSettings(stored, state);
    EXPECT_EQ(state.autoRun, c.on);
    EXPECT_EQ(state.internetEnabled, c.on);
    const StoredSettings out = EncodeSettings(state);
    EXPECT_EQ(out.autoRun, c.written);
    EXPECT_EQ(out.inetEnable, c.written);
  }
}

TEST(SettingsCodec, OnlyAPermanentOpeningIsStoredAsOpen) {
  struct Case {
    bool internetEnabled;
    bool timed;
    std::uint32_t minutesLeft;
    std::uint32_t written;
  };
  for (Case c : {Case{false, false, 0, 0}, Case{true, false, 0, 1}, Case{true, true, 5, 0}, Case{true, true, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << c.internetEnabled << c.timed << c.minutesLeft);
    AppState state;
    state.internetEnabled = c.internetEnabled;
    state.timed = c.timed;
    state.minutesLeft = c.minutesLeft;
    EXPECT_EQ(EncodeSettings(state).inetEnable, c.written);
  }
}

TEST(SettingsCodec, ReservedBytesPassThroughUnchanged) {
  StoredSettings stored;
  stored.internetAddr = {0xDE, 0x00, 0xFF, 0x7F};
  AppState state;
  DecodeSettings(stored, state);
  state.internetEnabled = true;
  EXPECT_EQ(EncodeSettings(state).internetAddr, stored.internetAddr);
}

// GetModuleFileNameA's contract: at most size - 1 characters and a zero; the
// return is size when the text was cut.
struct FakeModuleFileName {
  std::string path;
  int calls = 0;
  std::uint32_t operator()(char* buffer, std::uint32_t size) {
    ++calls;
    if (path.empty()) return 0;
    std::size_t n = std::min<std::size_t>(path.size(), size - 1);
    std::memcpy(buffer, path.data(), n);
    buffer[n] = '\0';
    return path.size() + 1 > size ? size : static_cast<std::uint32_t>(n);
  }
};

TEST(SettingsCodec, ModulePathIsReadWholeWhateverItsLength) {
  for (std::size_t length : {10u, 259u, 260u, 511u, 512u, 700u, 5000u}) {
    SCOPED_TRACE(length);
    FakeModuleFileName fake{std::string(length, 'p')};
    std::optional<std::string> path = ReadWholeString(std::ref(fake));
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, fake.path);
  }
}

TEST(SettingsCodec, ModulePathFailureOrOverlongGivesNothing) {
  FakeModuleFileName failing{""};
  EXPECT_FALSE(ReadWholeString(std::ref(failing)));
  FakeModuleFileName huge{std::string(3000, 'p')};
  EXPECT_FALSE(ReadWholeString(std::ref(huge), 1024)) << "a cut-off path must not come back";
}

// GetFullPathNameA's contract: the length when it fit, else the size needed
// including the zero.
struct FakeFullPathName {
  std::string path;
  std::uint32_t operator()(char* buffer, std::uint32_t size) {
    if (path.size() + 1 > size) return static_cast<std::uint32_t>(path.size() + 1);
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<std::uint32_t>(path.size());
  }
};

TEST(SettingsCodec, FullPathGrowsToTheNeededSize) {
  for (std::size_t length : {5u, 259u, 260u, 900u}) {
    SCOPED_TRACE(length);
    FakeFullPathName fake{std::string(length, 'f')};
    std::optional<std::string> path = ReadSizedString(std::ref(fake));
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, fake.path);
  }
  EXPECT_FALSE(ReadSizedString([](char*, std::uint32_t) { return 0u; }));
}

TEST(SettingsCodec, DirectoryKeepsItsTrailingBackslash) {
  struct Case {
    const char* path;
    const char* directory;
  };
  for (Case c : {Case{"C:\\Tools\\Lumvex\\lumvex.exe", "C:\\Tools\\Lumvex\\"}, Case{"C:\\lumvex.exe", "C:\\"},
                 Case{"\\\\server\\share\\lumvex.exe", "\\\\server\\share\\"}, Case{"lumvex.exe", ""}}) {
    EXPECT_EQ(DirectoryOfPath(c.path), c.directory) << c.path;
  }
}

}  // namespace

namespace {

TEST(SettingsCodec, RunCommandProgram) {
  const struct {
    const char* command;
    const char* program;
  } rows[] = {
      {"\"C:\\Program Files\\Lumvex\\lumvex.exe\"", "C:\\Program Files\\Lumvex\\lumvex.exe"},
      {"\"C:\\a b\\x.exe\" /min", "C:\\a b\\x.exe"},
      {"C:\\Lumvex\\lumvex.exe", "C:\\Lumvex\\lumvex.exe"},
      {"\"C:\\unclosed.exe", ""},
      {"\"\"", ""},
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(RunCommandProgram(row.command), row.program) << row.command;
}

}  // namespace
