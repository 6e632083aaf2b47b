// A stand-in for the system under the filter, behind CurrentFilterPlatform():
// IP Helper (the legacy packet filter and the routing functions), the Windows
// Filtering Platform, Windows Sockets and the window. Both forms run their
// real code against it. It keeps a small model of each form's filters and of
// the routes, counts calls, answers whether a packet would pass whichever
// form made the filter, and hands out socketpair ends as the listener's raw
// sockets so that datagrams can be sent to them.
#pragma once

#include "filter/filterCore.h"
#include "filter/filterPlatform.h"
#include "filter/legacy/legacyTypes.h"
#include "filter/wfp/wfpTypes.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

inline constexpr DWORD kNone = 0xFFFFFFFF;
// IPv6's best interface is IPv4's (the default: one interface carries both).
inline constexpr DWORD kAsV4 = 0xFFFFFFFE;

// The two ways the system can offer the filter. kWfp is the system from Vista
// on: IP Helper has the legacy functions, but its create answers 120, as
// under Wine, and the filter falls back to WFP.
enum class Form { kLegacy, kWfp };
const char* FormName(Form form);
inline void PrintTo(Form form, std::ostream* os) { *os << FormName(form); }  // for GoogleTest

// A legacy descriptor as the fake keeps it (addresses in network order,
// ports in host order; a port of 0 matches any).
struct FilterContent {
  std::uint32_t srcAddr, srcMask, dstAddr, dstMask;
  bool otherFieldsZero;  // flags, rule, late binding; IPv4
  DWORD protocol = 0;    // 0: any
  WORD srcPort = 0, srcPortHigh = 0, dstPort = 0, dstPortHigh = 0;
  bool operator==(const FilterContent&) const = default;
};

struct FilterPair {
  FilterContent in, out;
  bool operator==(const FilterPair&) const = default;
};

struct FakeInterface {
  bool deleted = false;
  DWORD boundIndex = kNone;
  std::vector<FilterPair> filters;  // in the order added
};

enum WfpLayer { kInV4, kOutV4, kInV6, kOutV6 };

// A WFP filter as the fake keeps it; IPv4 addresses in host order, as WFP
// takes them, IPv6 ones in network order.
// The addresses of one address condition.
struct WfpSpan {
  bool asNet = false;                 // given as address and mask (prefix), not as a range
  std::uint32_t first = 0, last = 0;  // IPv4, host order
  Ipv6Address first6{}, last6{};
};

// Conditions on one field are OR'ed, on different fields ANDed: an address
// field holds any number of spans; every other field is given once.
struct WfpRule {
  UINT64 id = 0;
  WfpLayer layer = kInV4;
  bool transport = false;  // at the transport layer of its family and direction; else the packet layer
  UINT8 weight = 0;
  bool permit = false;
  bool hasIndex = false;
  DWORD ifIndex = 0;
  std::vector<WfpSpan> remotes;  // none: any address
  bool hasProtocol = false;
  UINT8 protocol = 0;
  bool hasLocalPort = false, hasRemotePort = false;
  UINT16 localPortFirst = 0, localPortLast = 0, remotePortFirst = 0, remotePortLast = 0;
  // At the forwarding layer of its family (layer kInV4 or kInV6): the
  // interfaces, and the source address in the remotes above, the
  // destination in these.
  bool forward = false;
  bool hasSourceIndex = false, hasDestinationIndex = false;
  DWORD sourceIndex = 0, destinationIndex = 0;
  std::vector<WfpSpan> destinations;
};

// One packet through the fake's filters. Ports in host order; for ICMP the
// local port is the type and the remote one the code, as WFP has them.
inline constexpr int kNoProtocol = -1;  // a protocol that no filter names
struct FakePacket {
  bool inbound = true;
  bool v6 = false;
  std::uint32_t remote = 0;  // IPv4, network order
  Ipv6Address remote6{};
  int protocol = kNoProtocol;
  UINT16 localPort = 0, remotePort = 0;
  // Forwarded for a machine behind the host (on kGuestInterface): inbound
  // from `remote` to `guest`, outbound the reverse.
  bool forwarded = false;
  std::uint32_t guest = 0;  // IPv4, network order
  Ipv6Address guest6{};
};
inline constexpr DWORD kGuestInterface = 77;

struct FakeEngine {
  bool lost = false;  // its service stopped since it opened: everything on it is gone
  bool subLayer = false;
  bool inTransaction = false;
  std::vector<WfpRule> rules;  // committed, in the order added
  std::vector<WfpRule> pendingAdds;
  std::vector<UINT64> pendingDeletes;
};

struct AddressRow {
  std::uint32_t addr;
  DWORD index;
};

// An IPv6 unicast address of an interface, as GetAdaptersAddresses lists it.
struct AddressRowV6 {
  Ipv6Address addr;
  DWORD index;
  std::uint32_t scope = 0;
  bool temporary = false;  // a privacy address (suffix origin random)
};

enum class RouteWaitMode {
  kCancellable,     // asynchronous wait; cancelling completes it
  kLateCompletion,  // cancel succeeds, but the wait completes only later
  kNoCancel,        // the library has no CancelIPChangeNotify
  kNotSupported,    // the asynchronous form fails
};

// A notification armed with the service control manager (one at a time).
struct FakeServiceArm {
  ServiceHandle service;
  DWORD mask;
  void (*told)(DWORD status, DWORD state);
  std::thread::id thread;  // its APC runs there
};

struct FakeSocket {
  int wire;    // the other end: what is written here reaches the listener
  int family;  // AF_INET or AF_INET6, and the address of that family it is bound to
  sockaddr_in address;
  sockaddr_in6 address6;
};

// Everything a test sets or reads; a fresh one for every test.
struct FakeState {
  // Configuration, before InitPacketFilter.
  bool libraryMissing = false;              // no IP Helper
  std::vector<std::string> missingExports;  // of either library
  bool socketsFail = false;
  RouteWaitMode waitMode = RouteWaitMode::kCancellable;
  // NotifyUnicastIpAddressChange and CancelMibChangeNotify2 are there (Vista on).
  bool addressNotifications = false;
  DWORD createError = 0;      // what the legacy create answers; 0: it creates
  bool wfpAvailable = false;  // fwpuclnt.dll is there
  DWORD wfpOpenError = 0;     // what opening an engine answers (1753: no filtering service)
  DWORD wfpCreateError = 0;   // what adding the sublayer answers (5: not elevated)
  // May change while running (under Lock()):
  DWORD addError = 0;       // every addition of pass filters answers this (0: success)
  int addsBeforeError = 0;  // WFP: with addError, this many pass additions succeed first
  DWORD removeError = 0;    // and every removal of them
  bool bindFails = false;
  int closeFailures = 0;           // the next this many socket closes fail
  bool receiveAllFails = false;    // no receive-all socket can be made
  bool receiveAllFailsV6 = false;  // no IPv6 one
  bool bufferShort = false;        // the sockets get less receive buffer than asked for
  // The next GetBestInterface answers with the old route, then the route
  // changes to this one before the monitor can start waiting.
  bool changeAfterLookup = false;
  DWORD changeAfterLookupIndex = kNone;
  std::vector<AddressRow> changeAfterLookupRows;

  // Observations; read under Lock() or after the threads have ended.
  int loads = 0, frees = 0, wfpLoads = 0;
  int socketStarts = 0, socketCleanups = 0;
  int creates = 0;       // legacy creates and WFP engine opens
  int bindAttempts = 0;  // of either form
  int changeCalls = 0;   // legacy additions and removals; WFP transactions
  int adds = 0;          // legacy additions
  int badCalls = 0;      // calls on unknown or gone objects, or malformed ones
  int routeWaits = 0;    // NotifyRouteChange calls
  int bestInterfaceCalls = 0;
  int cancels = 0;
  int posted = 0;
  int messageBoxes = 0;
  int uncountedPosts = 0;                   // "traffic cannot be counted" told to the window
  int bufferPosts = 0;                      // "the receive buffer is smaller" told to the window
  std::vector<std::string> filterErrors;    // texts of the set-up's message boxes
  std::vector<ServiceNews> serviceNotices;  // WM_FILTERSERVICE as posted, not yet delivered
  int socketsOpened = 0, socketsClosed = 0;
  std::vector<HWND> postedTo;
  std::map<INTERFACE_HANDLE, FakeInterface> interfaces;
  std::map<HANDLE, FakeEngine> engines;  // open ones
  bool serviceStopped = false;           // the filtering engine (StopService, StartService)
  // Its service, BFE, as the service control manager shows it.
  DWORD serviceState = kServiceRunning;
  bool notifyMissing = false;  // no NotifyServiceStatusChangeW (before Vista)
  DWORD serviceOpenError = 0;  // what opening BFE answers (0: it opens)
  // Opening BFE waits while set, on every thread but the test's own: the
  // watch's first look comes late.
  bool watchOpensHeld = false;
  // Additions of pass filters (legacy pairs, WFP permits) wait while set, on
  // every thread but the test's own: the range loader's stay in progress.
  bool addsHeld = false;
  int addsWaiting = 0;                          // additions waiting for addsHeld to clear
  int rangesLoadedPosts = 0;                    // WM_RANGESLOADED
  std::vector<DWORD> notifyAnswers;             // the next arms answer these, in order (then 0)
  std::map<ServiceHandle, int> serviceHandles;  // open ones
  std::vector<FakeServiceArm> arms;             // armed, not fired nor cancelled
  // Fired, waiting for the arming thread's alertable wait.
  struct Apc {
    std::thread::id thread;
    void (*told)(DWORD status, DWORD state);
    DWORD status, state;
  };
  std::vector<Apc> apcs;
  int serviceOpens = 0, notifyCalls = 0;
  std::vector<void*> handedOut;  // FwpmSubLayerGetByKey0's, for FwpmFreeMemory0
  int probes = 0;
  std::map<Socket, FakeSocket> openSockets;
  std::vector<OVERLAPPED*> pendingWaits;
  std::vector<OVERLAPPED*> abandonedWaits;
  std::vector<OVERLAPPED*> completedWaits;  // a cancel may still name them: it then fails, as on the platform

  DWORD bestIndex = kNone;
  DWORD bestIndexV6 = kAsV4;  // GetBestInterfaceEx's toward IPv6 (kNone: no IPv6 route)
  int bestInterfaceExCalls = 0;
  std::vector<AddressRow> addressRows;
  std::vector<AddressRowV6> addressRowsV6;
  struct AddressWatch {
    PUNICAST_IPADDRESS_CHANGE_CALLBACK callback;
    PVOID context;
  };
  std::map<HANDLE, AddressWatch> addressWatches;  // registered, not cancelled
  std::uintptr_t nextHandle = 0x100;
  UINT64 nextRuleId = 1;
};

class FakeSystem : public FakeState {
 public:
  // Installs the fake as CurrentFilterPlatform(); InitPacketFilter binds the
  // fake libraries' functions through it.
  void Install();
  void Uninstall();  // and a fresh state for the next test
  // The system as `form` offers it.
  void Offer(Form form);

  // Routing: set the best interface (kNone: none) and the address table,
  // then complete every pending route-change wait.
  void SetRoute(DWORD index, std::vector<AddressRow> rows = {});
  void TouchRoutes();  // a routing change that keeps everything as it is
  // New addresses on the interfaces, the route as it is: each registered
  // address watch is called, and a change of the IPv4 rows (which brings
  // their routes) completes the route-change waits too.
  void SetAddresses(std::vector<AddressRow> rows, std::vector<AddressRowV6> v6);
  void SetRouteV6(DWORD index, std::vector<AddressRow> rows, std::vector<AddressRowV6> v6);
  // IPv6's best interface (kAsV4: IPv4's), with the IPv6 address rows. As on
  // the platform, IPv6's routes complete no route-change wait (that one is
  // IPv4's) and no address changes: the monitor's poll must find it.
  void SetBestV6(DWORD index, std::vector<AddressRowV6> v6);
  void CompleteAbandonedWaits();  // kLateCompletion: finish the cancelled waits now

  // The filtering engine stops, as the platform's: every session loses all
  // it added, a call on one fails, a new one cannot open. Its service goes
  // through the stop pending to the stop; a notification armed for a state
  // fires as an APC of the arming thread, and this returns once the watch
  // has armed again for what follows (or at once where nothing is armed).
  void StopService();
  void StartService();  // sessions open again; an old one stays lost
  // The service as the manager has it, firing what is armed for it.
  void SetServiceState(DWORD state);
  // Waits until a watch is armed for something other than the present state.
  bool WatchArmed();

  // A filter addition's wait while addsHeld (not under the lock).
  void WaitWhileAddsHeld();
  // Waits (bounded, generously) until pred holds; pred runs under the lock.
  bool WaitFor(const std::function<bool()>& pred, std::chrono::seconds limit = std::chrono::seconds(20));
  std::mutex& Lock() { return stateLock; }

  // Either form's filter, under Lock(). The one that exists (0: none).
  std::uintptr_t LiveFilter();
  int LiveFilters();
  DWORD BoundIndex();  // the interface it acts on, kNone when unbound
  // Whether a packet would pass on the interface; both forms' filters must
  // let it. By default an IPv4 packet with this remote address (network
  // order), or an IPv6 one from 3fff::1, of no named protocol.
  bool Passes(const FakePacket& packet, DWORD ifIndex);
  bool Passes(bool inbound, std::uint32_t remote, DWORD ifIndex);
  bool PassesV6(bool inbound, DWORD ifIndex);
  INTERFACE_HANDLE LiveInterface();  // the legacy one not deleted, or null

  static FakeSystem& Get();

  // Held by every fake call: the lock of the state, and waiters told after.
  class CallScope {
   public:
    CallScope() : guard(Get().stateLock) {}
    ~CallScope() {
      guard.unlock();
      Get().changed.notify_all();
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

   private:
    std::unique_lock<std::mutex> guard;
  };
  void CompleteWaitsLocked();
  HANDLE apcEvent = nullptr;   // set while an APC waits
  std::thread::id testThread;  // the one that installed the fake
  // CancelMibChangeNotify2: returns once no call of that watch runs.
  static DWORD WINAPI CancelAddressWatch(HANDLE handle);

 private:
  void ServiceGoes(const std::vector<DWORD>& states);
  bool LegacyPasses(const FakePacket& packet, DWORD ifIndex);
  bool WfpPasses(const FakePacket& packet, bool transport, DWORD ifIndex);
  void CallAddressWatches();
  std::mutex stateLock;
  std::mutex watchLock;  // held while a watch is called, and by its cancel
  std::condition_variable changed;
  std::optional<ScopedSeam<FilterPlatform>> installed;
};

// The fakes of each library, by export name.
struct FakeExport {
  const char* name;
  void* function;
};
std::vector<FakeExport> FakeIpHelperExports();
std::vector<FakeExport> FakeWfpExports();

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
  const std::string& Path() const { return fullPath; }

 private:
  std::string fullPath;
  std::string previous;
};

std::uint32_t Ip(const char* dotted);  // network byte order
Ipv6Address Ip6(const char* text);
