// Settings load and save against the registry of the test's prefix.
#include <gtest/gtest.h>

#include <cstring>

#include "app/settings.h"
#include "app/settingsCodec.h"
#include "fakeShell.h"

#define SECURITY_WIN32
#include <security.h>

namespace {

std::wstring CurrentUserName() {
  wchar_t name[256] = {};
  ULONG size = 256;
  GetUserNameExW(NameSamCompatible, name, &size);
  return name;
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallFakeServices();
    DeleteSettingsKey();
  }
  void TearDown() override { DeleteSettingsKey(); }

  static void ExpectStored(DWORD inet, DWORD addr, DWORD autoRun) {
    DWORD value = 0xFFFFFFFF;
    EXPECT_TRUE(GetSettingsDword(kInetEnableValue, value) && value == inet) << "InetEnable " << value;
    EXPECT_TRUE(GetSettingsDword(kInternetAddrValue, value) && value == addr) << "InternetAddr " << value;
    EXPECT_TRUE(GetSettingsDword(kAutoRunValue, value) && value == autoRun) << "AutoRun " << value;
  }
};

TEST_F(SettingsTest, FirstRunWithoutKeyIsClosedAndTheFirstSaveWritesZeros) {
  SetRunValue(L"\"C:\\old\\lumvex.exe\"");  // left over from an earlier install
  AppState state;
  LoadSettings(state);
  EXPECT_FALSE(state.internetEnabled);
  EXPECT_FALSE(state.autoRun);
  EXPECT_EQ(state.internetAddr, (std::array<unsigned char, 4>{}));
  HKEY key;
  EXPECT_NE(RegOpenKeyA(HKEY_CURRENT_USER, kSettingsKey, &key), ERROR_SUCCESS) << "the load must not create the key";

  SaveSettings(state);
  ExpectStored(0, 0, 0);
  std::wstring data;
  DWORD type, size;
  EXPECT_FALSE(GetRunValue(data, type, size)) << "autorun off removes the Run entry";
  EXPECT_TRUE(Recorder().boxTexts.empty());
}

TEST_F(SettingsTest, NonZeroSettingReadsAsOnAndIsWrittenBackAsOne) {
  SetSettingsDword(kInetEnableValue, 5);
  SetSettingsDword(kAutoRunValue, 0);
  AppState state;
  LoadSettings(state);
  EXPECT_TRUE(state.internetEnabled);
  EXPECT_FALSE(state.autoRun);
  SaveSettings(state);
  ExpectStored(1, 0, 0);
}

TEST_F(SettingsTest, ReservedValueComesBackUnchanged) {
  SetSettingsDword(kInternetAddrValue, 0xC0A8FF07);
  AppState state;
  LoadSettings(state);
  state.internetEnabled = true;  // the setting changes; the reserved value does not
  SaveSettings(state);
  SaveSettings(state);
  ExpectStored(1, 0xC0A8FF07, 0);
}

TEST_F(SettingsTest, AutorunMakesALogonTaskWithHighestRightsAndRemovesIt) {
  wchar_t module[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  const std::wstring expected = std::wstring(L"\"") + module + L"\"";
  SetRunValue(L"\"C:\\old\\lumvex.exe\"");  // left by an earlier start

  AppState state;
  state.autoRun = true;
  SaveSettings(state);
  ExpectStored(0, 0, 1);
  std::wstring data;
  DWORD type = 0, size = 0;
  if (!TaskSchedulerServes()) GTEST_SKIP() << "no Task Scheduler 2.0 here";
  const StoredTask task = ReadAutorunTask();
  ASSERT_TRUE(task.exists);
  // Wine's scheduler keeps the settings of the task's XML but drops its
  // trigger, principal and action (the XML text is checked natively); where
  // they come back, they must be ours.
  EXPECT_EQ(task.timeLimit, L"PT0S") << "a tray program is never stopped by the scheduler";
  if (task.command != L"<none>") {
    EXPECT_EQ(task.command, expected);
    EXPECT_EQ(task.triggerUser, CurrentUserName()) << "at this user's logon";
    EXPECT_EQ(task.runLevel, L"HighestAvailable");
  }
  EXPECT_FALSE(GetRunValue(data, type, size)) << "the task takes the Run value's place";

  AppState reloaded;
  LoadSettings(reloaded);
  EXPECT_TRUE(reloaded.autoRun);
  reloaded.autoRun = false;
  SaveSettings(reloaded);
  EXPECT_FALSE(ReadAutorunTask().exists);
  EXPECT_FALSE(GetRunValue(data, type, size));
  ExpectStored(0, 0, 0);
}

TEST_F(SettingsTest, LoadMakesTheProgramFolderCurrent) {
  ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\windows"));
  AppState state;
  LoadSettings(state);
  wchar_t module[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::wstring folder(module);
  folder.erase(folder.find_last_of(L'\\') + 1);
  wchar_t current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  std::wstring now(current);
  if (now.empty() || now.back() != L'\\') now += L'\\';
  EXPECT_EQ(now, folder);
}

}  // namespace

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
