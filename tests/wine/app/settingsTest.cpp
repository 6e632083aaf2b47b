// Settings load and save against the registry of the test's prefix.
#include <gtest/gtest.h>

#include <cstring>

#include "app/settings.h"
#include "app/settingsCodec.h"
#include "fakeShell.h"

namespace {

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
  SetRunValue("\"C:\\old\\lumvex.exe\"");  // left over from an earlier install
  AppState state;
  LoadSettings(state);
  EXPECT_FALSE(state.internetEnabled);
  EXPECT_FALSE(state.autoRun);
  EXPECT_EQ(state.internetAddr, (std::array<unsigned char, 4>{}));
  HKEY key;
  EXPECT_NE(RegOpenKeyA(HKEY_CURRENT_USER, kSettingsKey, &key), ERROR_SUCCESS) << "the load must not create the key";

  SaveSettings(state);
  ExpectStored(0, 0, 0);
  std::string data;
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

TEST_F(SettingsTest, AutorunWritesTheQuotedProgramPathAndRemovesIt) {
  char module[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, module, MAX_PATH);
  const std::string expected = std::string("\"") + module + "\"";

  AppState state;
  state.autoRun = true;
  SaveSettings(state);
  std::string data;
  DWORD type = 0, size = 0;
  ASSERT_TRUE(GetRunValue(data, type, size));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(data, expected);
  EXPECT_EQ(size, expected.size() + 1) << "the byte count includes the terminating zero";
  ExpectStored(0, 0, 1);

  AppState reloaded;
  LoadSettings(reloaded);
  EXPECT_TRUE(reloaded.autoRun);
  reloaded.autoRun = false;
  SaveSettings(reloaded);
  EXPECT_FALSE(GetRunValue(data, type, size));
  ExpectStored(0, 0, 0);
}

TEST_F(SettingsTest, LoadMakesTheProgramFolderCurrent) {
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\windows"));
  AppState state;
  LoadSettings(state);
  char module[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, module, MAX_PATH);
  std::string folder(module);
  folder.erase(folder.find_last_of('\\') + 1);
  char current[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, current);
  std::string now(current);
  if (now.empty() || now.back() != '\\') now += '\\';
  EXPECT_EQ(now, folder);
}

}  // namespace

namespace {

// The path readers start small here, so the system's own truncation and
// sizing answers drive their growth.
TEST(ProgramPathTest, SystemAnswersGrowTheBuffersToTheWholePath) {
  char module[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, module, MAX_PATH);
  ASSERT_GT(length, 8u);
  std::optional<std::string> whole = ReadWholeString(
      [](char* buffer, std::uint32_t size) {
        return static_cast<std::uint32_t>(GetModuleFileNameA(nullptr, buffer, size));
      },
      65536, 4);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, module);

  std::optional<std::string> full = ReadSizedString(
      [&](char* buffer, std::uint32_t size) {
        char* filePart = nullptr;
        return static_cast<std::uint32_t>(GetFullPathNameA(module, size, buffer, &filePart));
      },
      65536, 4);
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, module);
  EXPECT_EQ(ProgramPath(), std::optional<std::string>(module));
}

}  // namespace
