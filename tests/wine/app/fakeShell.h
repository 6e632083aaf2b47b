// Fakes for what the shell calls outside itself, recording each call.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/shellServices.h"

struct ShellRecorder {
  std::vector<std::string> calls;  // "init", "setup", "switch:1", "notify:add", ...
  std::vector<NOTIFYICONDATAW> notified;
  std::vector<DWORD> notifyMessages;
  // Box texts as the user reads them, written back in code page 1251.
  std::vector<std::string> boxTexts;
  std::vector<std::string> boxCaptions;
  std::vector<UINT> boxTypes;
  std::wstring directoryAtSetup;
  int boxAnswer = IDYES;
  bool initResult = true;
  bool bound = false;
  // The filter does not follow: switchInternet answers the state it was in.
  bool switchRefused = false;
  // The notification area: the next NIM_ADD calls that fail (the taskbar is
  // not ready), and whether it shows the icon (NIM_MODIFY fails without it).
  int addFailures = 0;
  bool iconShown = false;
  // followFilterService, which every minute tick asks too, apart from `calls`:
  // "running, open", "stopped, closed", ...; and what its next call answers.
  std::vector<std::string> serviceCalls;
  ServiceTurn serviceTurn = ServiceTurn::kNone;
  DayBytes traffic;                                  // what the listener's counters read
  std::uint64_t datagrams = 0;                       // what its datagram counter reads
  int sleeps = 0;                                    // the usage look asked to sleep until paid bytes
  bool sleepAnswer = true;                           // false: paid bytes came in meanwhile
  std::optional<InterfaceUnicast> interfaceUnicast;  // what the interface's counter reads; none: unreadable
  DWORD permitAnswer = 0;                            // what the permit past the firewall answers
  int permits = 0;
  // The popup: a fake object whose slot the test can clear as the popup would.
  StatPopup* popupToCreate = nullptr;
  StatPopup** popupSlot = nullptr;
  int popupsCreated = 0;
  int popupRefreshes = 0;
  int keepAlives = 0;
  int showNows = 0;
  int hiddenDrops = 0;
  // Called inside the fake setupFilter, e.g. to end a run.
  void (*onSetup)(HWND) = nullptr;
  // Called inside the fake message box, as its loop would dispatch.
  void (*onBox)() = nullptr;
};

ShellRecorder& Recorder();
// The fakes of the shell's services, recording in Recorder().
ShellServices FakeServices();
// While alive, over a cleared recorder, the fakes are the shell's services
// and every message box.
class FakeShellInstalled {
 private:
  ScopedSeam<ShellServices> services;
  ScopedSeam<MessageBoxCalls> boxes;

 public:
  FakeShellInstalled();
};

// The main window with the real tray controller over the fakes: each test
// starts without settings and leaves none, nor the window or its messages.
class MainWindowTest : public ::testing::Test {
 protected:
  FakeShellInstalled fakeShell;
  void SetUp() override;
  void TearDown() override;
  // The window, with the calls its start made cleared from the recorder.
  void Create();

  HINSTANCE instance = nullptr;
  HWND window = nullptr;
};

// UTF-16 text in code page 1251 bytes ("?" for what it lacks).
std::string Cp1251FromWide(const wchar_t* text);

// The autorun task as the Task Scheduler stores it (its XML: Wine's
// scheduler keeps the text but cannot give the parts back); `exists` false
// when there is none (or no scheduler).
struct StoredTask {
  bool exists = false;
  std::wstring command;      // the Exec action's Command
  std::wstring triggerUser;  // the LogonTrigger's UserId; "<none>" without a logon trigger
  std::wstring runLevel;
  std::wstring timeLimit;
};
StoredTask ReadAutorunTask();
// Whether this prefix has a Task Scheduler 2.0 that registers tasks.
bool TaskSchedulerServes();
void DeleteAutorunTask();

// Registry helpers for the tests.
void DeleteSettingsKey();
void SetSettingsDword(const char* name, DWORD value);
bool GetSettingsDword(const char* name, DWORD& value);
bool GetRunValue(std::wstring& data, DWORD& type, DWORD& size);
void SetRunValue(const std::wstring& data);
