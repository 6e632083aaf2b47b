#include "app/logonTask.h"
#include "app/settingsCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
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
    return path.size() + 1 > size ? size : static_cast<std::uint32_t>(n);
  }
};

TEST(SettingsCodec, ModulePathIsReadWholeWhateverItsLength) {
  for (std::size_t length : {10u, 259u, 260u, 511u, 512u, 700u, 5000u}) {
    SCOPED_TRACE(length);
    FakeModuleFileName fake{std::wstring(length, L'п')};
    std::optional<std::wstring> path = ReadWholeString(std::ref(fake));
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, fake.path);
  }
}

TEST(SettingsCodec, ModulePathFailureOrOverlongGivesNothing) {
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
    if (path.size() + 1 > size) return static_cast<std::uint32_t>(path.size() + 1);
    std::wmemcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<std::uint32_t>(path.size());
  }
};

TEST(SettingsCodec, FullPathGrowsToTheNeededSize) {
  for (std::size_t length : {5u, 259u, 260u, 900u}) {
    SCOPED_TRACE(length);
    FakeFullPathName fake{std::wstring(length, L'f')};
    std::optional<std::wstring> path = ReadSizedString(std::ref(fake));
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, fake.path);
  }
  EXPECT_FALSE(ReadSizedString([](wchar_t*, std::uint32_t) { return 0u; }));
}

TEST(SettingsCodec, DirectoryIsCutWhereTheFileNameBegins) {
  struct Case {
    const wchar_t* path;
    std::size_t fileNameAt;  // as GetFullPathNameW gives it
    const wchar_t* directory;
  };
  for (Case c : {Case{L"C:\\Программы\\Lumvex\\lumvex.exe", 20, L"C:\\Программы\\Lumvex\\"},
                 Case{L"C:\\lumvex.exe", 3, L"C:\\"}, Case{L"\\\\server\\share\\lumvex.exe", 15, L"\\\\server\\share\\"},
                 Case{L"lumvex.exe", 0, L""}, Case{L"C:\\x.exe", 99, L""}}) {
    EXPECT_TRUE(DirectoryOfPath(c.path, c.fileNameAt) == c.directory) << c.fileNameAt;
  }
}

TEST(LogonTask, XmlHoldsTriggerRightsLimitAndTheEscapedCommand) {
  const std::wstring xml = LogonTaskXml(L"PC\\Анна", L"\"C:\\R&D <1>\\lumvex.exe\"");
  for (const wchar_t* part :
       {L"<LogonTrigger><Enabled>true</Enabled><UserId>PC\\Анна</UserId></LogonTrigger>",
        L"<RunLevel>HighestAvailable</RunLevel>", L"<LogonType>InteractiveToken</LogonType>",
        L"<ExecutionTimeLimit>PT0S</ExecutionTimeLimit>", L"<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>",
        L"<Command>&quot;C:\\R&amp;D &lt;1&gt;\\lumvex.exe&quot;</Command>"}) {
    EXPECT_NE(xml.find(part), std::wstring::npos) << part;
  }
  EXPECT_EQ(LogonTaskXml(L"", L"x").find(L"<UserId>"), std::wstring::npos) << "no user: any user's logon";
}

}  // namespace

namespace {

TEST(SettingsCodec, RunCommandProgram) {
  const struct {
    const wchar_t* command;
    const wchar_t* program;
  } rows[] = {
      {L"\"C:\\Программы\\Lumvex\\lumvex.exe\"", L"C:\\Программы\\Lumvex\\lumvex.exe"},
      {L"\"C:\\a b\\x.exe\" /min", L"C:\\a b\\x.exe"},
      {L"C:\\Lumvex\\lumvex.exe", L"C:\\Lumvex\\lumvex.exe"},
      {L"\"C:\\unclosed.exe", L""},
      {L"\"\"", L""},
      {L"", L""},
  };
  for (const auto& row : rows) EXPECT_TRUE(RunCommandProgram(row.command) == row.program) << row.command;
}

}  // namespace
