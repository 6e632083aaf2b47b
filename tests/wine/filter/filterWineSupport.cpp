/*
 * Gives the filter tests a window that receives the filter's messages, a temporary working folder,
 * and queries about threads and paths. CountingProc records into file-level variables that
 * StateWindow's methods read, so two windows alive at once would share one count and one list.
 * Posted messages are recorded only while the test pumps: PumpUntil dispatches them, then checks
 * its condition again. Thread ids are taken while the threads run and handed to ThreadEnded after
 * shutdown.
 */
#include "filterWineSupport.h"

#include "filter/filterCore.h"
#include "filter/packetFilter.h"

#include <pthread.h>
#include <tlhelp32.h>

#include <cstdio>

namespace {

int stateMessages = 0;
bool internetOpen = false;
std::vector<ServiceTurn> serviceTurns;

LRESULT CALLBACK CountingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_STATECHANGED) {
    ++stateMessages;
    return 0;
  }
  if (msg == WM_FILTERSERVICE) {
    serviceTurns.push_back(FollowFilterService(hwnd, static_cast<ServiceNews>(wParam), internetOpen));
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void WriteFile(const std::string& path, const char* text) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fputs(text, f);
    std::fclose(f);
  }
}

}  // namespace

StateWindow::StateWindow() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = CountingProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "LumvexFilterTestWindow";
  // The class is never unregistered, so from the second StateWindow on this call fails and the
  // window uses the first registration.
  RegisterClassA(&wc);
  stateMessages = 0;
  internetOpen = false;
  serviceTurns.clear();
  countingWindow =
      CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

StateWindow::~StateWindow() {
  if (countingWindow) DestroyWindow(countingWindow);
}

int StateWindow::count() const { return stateMessages; }

bool StateWindow::WaitForCount(int n) {
  return PumpUntil([n] { return stateMessages >= n; });
}

bool StateWindow::PumpUntil(const std::function<bool()>& done) {
  DWORD start = GetTickCount();
  while (!done()) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    // The messages just dispatched may have met the condition; checking here avoids a needless
    // wait or a false timeout.
    if (done()) break;
    // Unsigned subtraction survives the tick count's wrap: from 0xFFFFFF00 to 0x100 gives 0x200,
    // so 512 ms.
    if (GetTickCount() - start > 20000) return false;
    // Wakes on new input or after 100 ms, so a condition that changes without a message is noticed
    // too.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
  }
  return true;
}

void StateWindow::SetInternetOpen(bool open) { internetOpen = open; }
std::vector<ServiceTurn> StateWindow::turns() const { return serviceTurns; }

RangeFolder::RangeFolder(const char* peers, const char* usr) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  char unique[MAX_PATH];
  GetTempFileNameA(temp, "lvf", 0, unique);  // creates a file: replace it by a folder
  DeleteFileA(unique);
  CreateDirectoryA(unique, nullptr);
  fullPath = unique;
  if (peers) WriteFile(fullPath + "\\peers.xml", peers);
  if (usr) WriteFile(fullPath + "\\usr.xml", usr);
  char cwd[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, cwd);
  previous = cwd;
  SetCurrentDirectoryA(fullPath.c_str());
}

RangeFolder::~RangeFolder() {
  // Windows does not remove a process's current directory, so step out first.
  SetCurrentDirectoryA(previous.c_str());
  DeleteFileA((fullPath + "\\peers.xml").c_str());
  DeleteFileA((fullPath + "\\usr.xml").c_str());
  RemoveDirectoryA(fullPath.c_str());
}

int CountOwnThreads() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 te{};
  te.dwSize = sizeof te;
  int n = 0;
  DWORD self = GetCurrentProcessId();
  // A thread snapshot covers the whole system, hence the owner check.
  for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
    if (te.th32OwnerProcessID == self) ++n;
  CloseHandle(snap);
  return n;
}

std::string ModulePath(HMODULE module) {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  return std::string(path, n);
}

std::string SystemFile(const char* name) {
  char dir[MAX_PATH];
  UINT n = GetSystemDirectoryA(dir, MAX_PATH);
  return std::string(dir, n) + "\\" + name;
}

bool SamePath(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

std::vector<DWORD> FilterThreadIds() {
  std::vector<DWORD> ids;
  // A thread that has finished but is not yet joined still counts as joinable.
  for (std::thread* t : {&ListenerThread, &RouteMonitorThread})
    if (t->joinable()) ids.push_back(GetThreadId(pthread_gethandle(t->native_handle())));
  return ids;
}

bool ThreadEnded(DWORD id) {
  HANDLE h = OpenThread(SYNCHRONIZE, FALSE, id);
  if (!h) return true;  // gone
  // A zero timeout only polls: a running thread gives false at once.
  bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
  CloseHandle(h);
  return ended;
}
