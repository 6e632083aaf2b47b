// A stand-in for IP Helper, Windows Sockets and the window, behind the
// IpHelperApi table and CurrentFilterPlatform. It keeps a small model of
// filter interfaces and routes, counts every call, and hands out socketpair
// ends as the listener's raw sockets so datagrams can be sent to them.
#pragma once

#include "filter/filterCore.h"
#include "filter/filterPlatform.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct FilterContent {
  std::uint32_t srcAddr, srcMask, dstAddr, dstMask;
  bool otherFieldsZero;
  bool operator==(const FilterContent&) const = default;
};

struct FilterPair {
  FilterContent in, out;
  bool operator==(const FilterPair&) const = default;
};

struct FakeInterface {
  bool deleted = false;
  DWORD boundIndex = 0xFFFFFFFF;
  std::vector<FilterPair> filters;  // in the order added
};

struct AddressRow {
  std::uint32_t addr;
  DWORD index;
};

enum class RouteWaitMode {
  kCancellable,    // asynchronous wait; cancelling completes it
  kLateCompletion, // cancel succeeds, but the wait completes only later
  kNoCancel,       // the library has no CancelIPChangeNotify
  kNotSupported,   // the asynchronous form fails
};

struct FakeSocket {
  int wire;  // the other end: what is written here reaches the listener
  sockaddr_in address;
};

class FakeIpHelper {
 public:
  // Installs the fake as CurrentFilterPlatform; the table is filled by
  // InitPacketFilter through findExport.
  void Install();
  void Uninstall();

  // Configuration, before InitPacketFilter.
  bool libraryMissing = false;
  std::string missingExport;
  bool socketsFail = false;
  RouteWaitMode waitMode = RouteWaitMode::kCancellable;
  bool createFails = false;
  DWORD createError = 87;  // what a failing create answers
  DWORD addError = 0;      // every addition answers this (0: success)
  DWORD removeError = 0;
  // A second form of the filter (the WFP one): its create ignores the two
  // fields above and answers wfpCreateError; the rest is the same model.
  bool wfpAvailable = false;
  DWORD wfpCreateError = 0;
  bool bindFails = false;
  int closeFailures = 0;  // the next this many closes fail
  bool receiveAllFails = false;  // no receive-all socket can be made (may change while running)

  // Routing: set the best interface (0xFFFFFFFF: none) and the address table,
  // then complete every pending route-change wait.
  void SetRoute(DWORD index, std::vector<AddressRow> rows = {});
  void TouchRoutes();  // a routing change that keeps everything as it is
  // The next GetBestInterface answers with the old route, then the route
  // changes to this one before the monitor can start waiting (under lock()).
  bool changeAfterLookup = false;
  DWORD changeAfterLookupIndex = 0xFFFFFFFF;
  std::vector<AddressRow> changeAfterLookupRows;
  void CompleteAbandonedWaits();  // kLateCompletion: finish the cancelled waits now

  // Waits (bounded, generously) until pred holds; pred runs under the lock.
  bool WaitFor(const std::function<bool()>& pred, std::chrono::seconds limit = std::chrono::seconds(20));

  // Observations; read under lock() or after the threads have ended.
  std::mutex& lock() { return stateLock; }
  int loads = 0, frees = 0, socketStarts = 0, socketCleanups = 0;
  int creates = 0, binds = 0, unbinds = 0, deletes = 0, adds = 0, removes = 0;
  int badCalls = 0;  // calls on an unknown or deleted interface, or malformed arguments
  int removeMismatches = 0;  // removals that matched no installed pair
  int routeWaits = 0;        // NotifyRouteChange calls
  int bestInterfaceCalls = 0;
  int cancels = 0;
  int posted = 0;
  int messageBoxes = 0;
  int uncountedPosts = 0;  // "traffic cannot be counted" told to the window
  int wfpForms = 0, wfpReleases = 0;
  std::vector<std::string> filterErrors;  // texts of the set-up's message boxes
  int socketsOpened = 0, socketsClosed = 0;
  std::vector<HWND> postedTo;
  std::map<INTERFACE_HANDLE, FakeInterface> interfaces;
  std::map<Socket, FakeSocket> openSockets;
  std::vector<OVERLAPPED*> pendingWaits;
  std::vector<OVERLAPPED*> abandonedWaits;
  std::vector<OVERLAPPED*> completedWaits;  // a cancel may still name them: it then fails, as on the platform

  INTERFACE_HANDLE LiveInterface();  // the one not deleted, or null (under lock)

  static FakeIpHelper& Get();

 private:
  friend struct FakeCalls;
  void CompleteWaitsLocked();
  std::mutex stateLock;
  std::condition_variable changed;
  DWORD bestIndex = 0xFFFFFFFF;
  std::vector<AddressRow> addressRows;
  std::uintptr_t nextHandle = 0x100;
  FilterPlatform saved{};
};

// Threads of this process, from /proc/self/task. A joined thread can stay
// listed for a moment while the kernel finishes its exit, so this waits (a few
// seconds at most) for the count to come to `expected` and returns the last
// count seen.
int CountThreads(int expected);
// Runs and joins a first thread (sanitizer runtimes start their helper thread
// with it), waits until the kernel has let it go, and returns the count.
int BaselineThreads();

// A temporary directory holding the given range files (null: no such file),
// made current while the object lives.
class RangeDir {
 public:
  RangeDir(const char* peers, const char* usr);
  RangeDir(const RangeDir&) = delete;
  RangeDir& operator=(const RangeDir&) = delete;
  ~RangeDir();
  const std::string& path() const { return fullPath; }

 private:
  std::string fullPath;
  std::string previous;
};

std::uint32_t Ip(const char* dotted);  // network byte order
