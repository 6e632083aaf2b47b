/*
 * Checks three things: the conversion between StoredSettings and AppState, the XML text of a logon
 * task, and the extraction of a program path from a command line. The codec tests either decode a
 * stored record and encode it back, or build an AppState by hand and only encode it. Each test
 * builds its own input, so they can run in any order.
 */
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
  // The original number does not survive the round trip: 5 decodes to true and is written back as
  // 1. The value 0x80000000 has only its top bit set, so a decoder that looked at the low bit or
  // compared it as a signed number above zero would fail here.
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
  // A timed opening has internetEnabled set too, yet it is written as 0 whether five minutes or
  // one are left. Only the row that is open without a limit gives 1.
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
  // The zero in the second place would expose a copy that stops at a zero byte, and 0xDE and 0xFF
  // cover values above the signed char range.
  stored.internetAddr = {0xDE, 0x00, 0xFF, 0x7F};
  AppState state;
  DecodeSettings(stored, state);
  // Changing the state between the two calls shows that the bytes travel inside AppState,
  // independent of the switch; EncodeSettings receives nothing else to take them from.
  state.internetEnabled = true;
  EXPECT_EQ(EncodeSettings(state).internetAddr, stored.internetAddr);
}

TEST(LogonTask, XmlHoldsTriggerRightsLimitAndTheEscapedCommand) {
  // The command contains a quote, an ampersand and both angle brackets, each of which must come
  // out as an entity or the XML would be malformed or altered. The ampersand becomes &amp; once,
  // without the other entities being escaped again.
  const std::wstring xml = LogonTaskXml(L"PC\\Анна", L"\"C:\\R&D <1>\\lumvex.exe\"");
  for (const wchar_t* part : {L"<LogonTrigger><Enabled>true</Enabled><UserId>PC\\Анна</UserId></LogonTrigger>",
                              L"<RunLevel>HighestAvailable</RunLevel>", L"<LogonType>InteractiveToken</LogonType>",
                              L"<ExecutionTimeLimit>PT0S</ExecutionTimeLimit>",
                              L"<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>",
                              L"<Command>&quot;C:\\R&amp;D &lt;1&gt;\\lumvex.exe&quot;</Command>"}) {
    EXPECT_NE(xml.find(part), std::wstring::npos) << part;
  }
  EXPECT_EQ(LogonTaskXml(L"", L"x").find(L"<UserId>"), std::wstring::npos) << "no user: any user's logon";
}

}  // namespace

namespace {

// A quoted command yields the text between the quotes, so the space in "C:\a b\x.exe" is kept and
// /min is dropped. An unclosed quote gives an empty program instead of a partial path, as do an
// empty pair of quotes and empty input.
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
