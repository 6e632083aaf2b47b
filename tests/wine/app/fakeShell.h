// Fakes for what the shell calls outside itself, recording each call.
#pragma once

#include <string>
#include <vector>

#include "app/shellServices.h"

struct ShellRecorder {
  std::vector<std::string> calls;  // "init", "setup", "switch:1", "notify:add", ...
  std::vector<NOTIFYICONDATAA> notified;
  std::vector<DWORD> notifyMessages;
  std::vector<std::string> boxTexts;
  std::vector<std::string> boxCaptions;
  std::vector<UINT> boxTypes;
  std::string directoryAtSetup;
  int boxAnswer = IDYES;
  bool initResult = true;
  bool bound = false;
  DayBytes traffic;  // what the listener's counters read
  // The popup: a fake object whose slot the test can clear as the popup would.
  StatPopup* popupToCreate = nullptr;
  StatPopup** popupSlot = nullptr;
  int popupsCreated = 0;
  int keepAlives = 0;
  int showNows = 0;
  // Called inside the fake setupFilter, e.g. to end a run.
  void (*onSetup)(HWND) = nullptr;
  // Called inside the fake message box, as its loop would dispatch.
  void (*onBox)() = nullptr;
};

ShellRecorder& Recorder();
// Clears the recorder and installs the fakes as the shell's services.
ShellServices FakeServices();
void InstallFakeServices();

// Registry helpers for the tests.
void DeleteSettingsKey();
void SetSettingsDword(const char* name, DWORD value);
bool GetSettingsDword(const char* name, DWORD& value);
bool GetRunValue(std::string& data, DWORD& type, DWORD& size);
void SetRunValue(const std::string& data);
