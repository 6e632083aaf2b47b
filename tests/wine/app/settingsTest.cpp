// Settings load and save against the registry of the test's prefix.
#include <gtest/gtest.h>

#include <cstring>

#include "app/settings.h"
#include "app/settingsCodec.h"
#include "fakeShell.h"
#include "platform/registry.h"
#include "platform/winHandles.h"
#include "tests/support/readOnlyKey.h"
#include "texts/texts.h"

#define SECURITY_WIN32
#include <security.h>

namespace {

// The tests run the settings code inside their own process, so the program file it sees as its own
// is this test executable.
std::wstring ModulePath() {
  wchar_t module[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  return module;
}

std::wstring OwnRunCommand() { return L"\"" + ModulePath() + L"\""; }

std::wstring CurrentUserName() {
  wchar_t name[256] = {};
  ULONG size = 256;
  GetUserNameExW(NameSamCompatible, name, &size);
  return name;
}

// Stores any type with any length, which SetSettingsDword cannot. The length comes from the
// string, so zero bytes inside it are kept.
void SetSettingsRaw(const char* name, DWORD type, const std::string& bytes) {
  UniqueRegKey key;
  if (RegCreateKeyA(HKEY_CURRENT_USER, kSettingsKey, key.Out()) != ERROR_SUCCESS) return;
  RegSetValueExA(key.Get(), name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                 static_cast<DWORD>(bytes.size()));
}

// The bracketed answers stand for a missing key and for a value that is missing or longer than 64
// bytes; `type` means something only when bytes came back.
std::string GetSettingsRaw(const char* name, DWORD& type) {
  UniqueRegKey key;
  if (RegOpenKeyA(HKEY_CURRENT_USER, kSettingsKey, key.Out()) != ERROR_SUCCESS) return "(no key)";
  BYTE buffer[64];
  DWORD size = sizeof buffer;
  if (RegQueryValueExA(key.Get(), name, nullptr, &type, buffer, &size) != ERROR_SUCCESS) return "(none)";
  return std::string(reinterpret_cast<char*>(buffer), size);
}

// Asks only for the right to change the key's access list. The key must exist already, or this
// returns false.
bool DenySettingsWrites(bool deny) {
  UniqueRegKey key;
  return RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, WRITE_DAC, key.Out()) == ERROR_SUCCESS &&
         SetKeyReadOnly(key.Get(), deny);
}

// The settings key is removed on both sides of each test, but the Run entry is not: a test that
// looks at it first sets it.
class SettingsTest : public ::testing::Test {
 protected:
  FakeShellInstalled fakeShell;
  void SetUp() override { DeleteSettingsKey(); }
  void TearDown() override { DeleteSettingsKey(); }

  // A value has to be both readable and equal. The starting 0xFFFFFFFF shows in the message when
  // the first read finds nothing.
  static void ExpectStored(DWORD inet, DWORD addr, DWORD autoRun) {
    DWORD value = 0xFFFFFFFF;
    EXPECT_TRUE(GetSettingsDword(kInetEnableValue, value) && value == inet) << "InetEnable " << value;
    EXPECT_TRUE(GetSettingsDword(kInternetAddrValue, value) && value == addr) << "InternetAddr " << value;
    EXPECT_TRUE(GetSettingsDword(kAutoRunValue, value) && value == autoRun) << "AutoRun " << value;
  }
};

TEST_F(SettingsTest, FirstRunWithoutKeyIsClosedAndTheFirstSaveWritesZeros) {
  SetRunValue(OwnRunCommand());  // left over from a run with autorun on
  AppState state;
  LoadSettings(state);
  EXPECT_FALSE(state.internetEnabled);
  EXPECT_FALSE(state.autoRun);
  EXPECT_EQ(state.internetAddr, (std::array<unsigned char, 4>{}));
  // The key is opened only to learn whether it exists; in the expected case the call fails and
  // leaves no handle to close.
  HKEY key;
  EXPECT_NE(RegOpenKeyA(HKEY_CURRENT_USER, kSettingsKey, &key), ERROR_SUCCESS) << "the load must not create the key";

  SaveSettings(state);
  // With nothing stored before, the reserved value is written too, as zero.
  ExpectStored(0, 0, 0);
  std::wstring data;
  DWORD type, size;
  EXPECT_FALSE(GetRunValue(data, type, size)) << "autorun off removes the Run entry";
  EXPECT_TRUE(Recorder().boxTexts.empty());
}

// Only a value of exactly 4 bytes is read, whatever its type; any other is
// missing: the setting is off (and written at the save), and the reserved
// value stays in the registry exactly as it was.
TEST_F(SettingsTest, ValuesOfAnotherSizeCountAsMissing) {
  struct Stored {
    DWORD type;
    std::string bytes;
  };
  // Each entry begins with a non-zero byte, so code that ignored the size and used the first bytes
  // would take the settings as on.
  const Stored odd[] = {
      {REG_BINARY, std::string("\x01", 1)},
      {REG_BINARY, std::string("\x01\x02", 2)},
      {REG_BINARY, std::string("\x01\x02\x03", 3)},
      {REG_BINARY, std::string("\x01\x02\x03\x04\x05", 5)},
      {REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
      {REG_SZ, std::string("1\0", 2)},
  };
  for (const Stored& v : odd) {
    SCOPED_TRACE(v.bytes.size());
    // The save at the end of each round writes proper values, which must not reach the next row.
    DeleteSettingsKey();
    SetSettingsRaw(kInetEnableValue, v.type, v.bytes);
    SetSettingsRaw(kAutoRunValue, v.type, v.bytes);
    SetSettingsRaw(kInternetAddrValue, v.type, v.bytes);
    AppState state;
    // Non-zero, so a load that cleared the address for a missing value would be noticed.
    state.internetAddr = {9, 9, 9, 9};
    LoadSettings(state);
    EXPECT_FALSE(state.internetEnabled);
    EXPECT_FALSE(state.autoRun);
    EXPECT_EQ(state.internetAddr, (std::array<unsigned char, 4>{9, 9, 9, 9})) << "a missing value keeps what it held";
    state.internetEnabled = true;
    SaveSettings(state);
    DWORD value = 0;
    EXPECT_TRUE(GetSettingsDword(kInetEnableValue, value) && value == 1) << "the settings are written";
    EXPECT_TRUE(GetSettingsDword(kAutoRunValue, value) && value == 0);
    DWORD type = 0;
    EXPECT_EQ(GetSettingsRaw(kInternetAddrValue, type), v.bytes) << "the reserved value is left as stored";
    EXPECT_EQ(type, v.type);
  }
  // A REG_SZ of 4 bytes is 4 bytes: read like any other.
  DeleteSettingsKey();
  // The explicit length keeps the two zero bytes. The four bytes are 30 31 00 00 in hex, which is
  // not zero and so reads as on.
  SetSettingsRaw(kInetEnableValue, REG_SZ, std::string("01\0\0", 4));
  AppState state;
  LoadSettings(state);
  EXPECT_TRUE(state.internetEnabled);
  EXPECT_TRUE(Recorder().boxTexts.empty());
}

// A key that opens but takes no values (its access list allows reading
// only): one message, nothing written, and the Run entry as it was.
TEST_F(SettingsTest, SaveThatCannotWriteSaysSoAndLeavesTheRunEntry) {
  // Creates the key whose access list is changed next, with the opposite of what the save will try
  // to write.
  SetSettingsDword(kInetEnableValue, 0);
  // Another program's command, so any change the failed save made to the entry would show, whether
  // it replaced or removed it.
  SetRunValue(L"\"C:\\Program Files\\Other\\tool.exe\"");
  ASSERT_TRUE(DenySettingsWrites(true));
  AppState state;
  state.internetEnabled = true;
  state.autoRun = true;
  SaveSettings(state);
  // Lifted before the first ASSERT: a failing one leaves the test at once, and TearDown must still
  // be able to delete the key.
  DenySettingsWrites(false);
  ASSERT_EQ(Recorder().boxTexts.size(), 1u);
  EXPECT_EQ(Recorder().boxTexts[0], texts::kSettingsSaveError);
  EXPECT_EQ(Recorder().boxCaptions[0], "Lumvex");
  EXPECT_EQ(Recorder().boxTypes[0], static_cast<UINT>(MB_ICONERROR));
  DWORD value = 7;
  EXPECT_TRUE(GetSettingsDword(kInetEnableValue, value) && value == 0);
  std::wstring data;
  DWORD type = 0, size = 0;
  ASSERT_TRUE(GetRunValue(data, type, size));
  EXPECT_EQ(data, L"\"C:\\Program Files\\Other\\tool.exe\"");
}

// Autorun off removes the Run entry only when it starts this program file.
TEST_F(SettingsTest, AutorunOffRemovesOnlyOurOwnRunEntry) {
  const std::wstring module = ModulePath();
  std::wstring lower = module;
  CharLowerBuffW(lower.data(), static_cast<DWORD>(lower.size()));
  const std::wstring folder = module.substr(0, module.find_last_of(L'\\') + 1);
  const std::wstring file = module.substr(folder.size());
  // The rows marked true name this very file in different spellings. The others come close: the
  // same folder, the same file name elsewhere, the full path with one more letter, and an empty
  // command.
  struct Row {
    std::wstring data;
    bool removed;
  } rows[] = {
      {OwnRunCommand(), true},
      {L"\"" + lower + L"\"", true},                   // another letter case
      {L"\"" + folder + L".\\" + file + L"\"", true},  // the same file by another path
      {module, true},                                  // unquoted
      {L"\"" + folder + L"other.exe\"", false},
      {L"\"C:\\old\\" + file + L"\"", false},  // an install elsewhere
      {L"\"" + module + L"x\"", false},
      {L"\"\"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Cp1251FromWide(row.data.c_str()));
    SetRunValue(row.data);
    AppState state;
    SaveSettings(state);
    std::wstring data;
    DWORD type = 0, size = 0;
    // GetRunValue succeeds while the entry exists, so its negation is compared with `removed`.
    EXPECT_EQ(!GetRunValue(data, type, size), row.removed);
    // An entry that stays must also keep its text unchanged.
    if (!row.removed) {
      EXPECT_EQ(data, row.data);
    }
  }
}

TEST_F(SettingsTest, NonZeroSettingReadsAsOnAndIsWrittenBackAsOne) {
  // Neither 0 nor 1, so the save shows that the setting is stored as on or off and not as the
  // number it was read from.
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
  // Four different bytes, so a swapped order would show, and the top bit is set, so a sign error
  // would too.
  SetSettingsDword(kInternetAddrValue, 0xC0A8FF07);
  AppState state;
  LoadSettings(state);
  state.internetEnabled = true;  // the setting changes; the reserved value does not
  SaveSettings(state);
  // The second save shows that writing the value once does not alter what the state holds.
  SaveSettings(state);
  ExpectStored(1, 0xC0A8FF07, 0);
}

TEST_F(SettingsTest, AutorunMakesALogonTaskWithHighestRightsAndRemovesIt) {
  const std::wstring expected = OwnRunCommand();
  SetRunValue(expected);  // left by an earlier start

  AppState state;
  state.autoRun = true;
  SaveSettings(state);
  // Checked before the skip below: the AutoRun value is written whether or not a scheduler
  // registers the task.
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

  // A fresh state, so autorun can be on only because it was read back from the registry.
  AppState reloaded;
  LoadSettings(reloaded);
  EXPECT_TRUE(reloaded.autoRun);
  reloaded.autoRun = false;
  SaveSettings(reloaded);
  EXPECT_FALSE(ReadAutorunTask().exists);
  // Turning autorun off must leave neither form of it behind, and must not bring the old Run entry
  // back.
  EXPECT_FALSE(GetRunValue(data, type, size));
  ExpectStored(0, 0, 0);
}

TEST_F(SettingsTest, LoadMakesTheProgramFolderCurrent) {
  // Some folder other than the program's, so that the load has to change it for the test to pass.
  ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\windows"));
  AppState state;
  LoadSettings(state);
  std::wstring folder = ModulePath();
  folder.erase(folder.find_last_of(L'\\') + 1);
  wchar_t current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  std::wstring now(current);
  if (now.empty() || now.back() != L'\\') now += L'\\';
  EXPECT_EQ(now, folder);
}

}  // namespace
