// Helpers of the filter's Wine tests: a message-only window that counts
// WM_STATECHANGED and follows WM_FILTERSERVICE as the shell does, range files
// in a folder of their own, and thread counts.
#pragma once

#include "filter/packetFilter.h"
#include "platform/win32.h"

#include <functional>
#include <string>
#include <vector>

class StateWindow {
 public:
  StateWindow();
  ~StateWindow();
  HWND hwnd() const { return countingWindow; }
  int count() const;
  // Pumps messages until `n` WM_STATECHANGED have arrived (at most 20 s).
  bool WaitForCount(int n);
  // Pumps messages until `done` holds (at most 20 s).
  bool PumpUntil(const std::function<bool()>& done);
  // WM_FILTERSERVICE goes to FollowFilterService with this Internet setting;
  // what it answered, in order.
  void SetInternetOpen(bool open);
  std::vector<ServiceTurn> turns() const;

 private:
  HWND countingWindow = nullptr;
};

// A new folder under the temporary folder holding the two range files, made
// the current directory while the object lives.
class RangeFolder {
 public:
  RangeFolder(const char* peers, const char* usr);
  ~RangeFolder();
  RangeFolder(const RangeFolder&) = delete;
  RangeFolder& operator=(const RangeFolder&) = delete;
  const std::string& path() const { return fullPath; }

 private:
  std::string fullPath;
  std::string previous;
};

int CountOwnThreads();
// Windows ids of the listener and route monitor threads that run now.
std::vector<DWORD> FilterThreadIds();
bool ThreadEnded(DWORD id);
std::string ModulePath(HMODULE module);
std::string SystemFile(const char* name);
bool SamePath(const std::string& a, const std::string& b);
