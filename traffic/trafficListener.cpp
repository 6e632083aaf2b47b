#include "traffic/trafficListener.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/socketWait.h"
#include "traffic/freeRangeList.h"
#include "traffic/ipv6Datagram.h"
#include "traffic/paidKeys.h"
#include "traffic/paidSources.h"

TrafficCounters Traffic;

namespace {

std::atomic<void (*)()> g_paidWake{nullptr};
std::atomic<bool> g_paidWatch{false};

constexpr int kBoundedWaitMs = 100;  // only when the waiter could not be made
constexpr auto kIdlePause = std::chrono::milliseconds(100);
// The largest IPv6 datagram (a 65,535-byte payload after its 40-byte header)
// fits, and so does every IPv4 one.
constexpr int kBufferSize = 65536 + 40;

// Where an IPv4 header keeps what the listener reads.
struct HeaderLayout {
  int minimum;  // the header without options
  size_t source, destination;
};
constexpr HeaderLayout kV4Header{20, 12, 16};

enum Family { kV4, kV6, kFamilies };

// Counted datagrams are handed to Traffic in batches: at most this many wait
// in the listener's tally, and none once the queues are dry.
constexpr unsigned kTallyBatch = 128;

// The published binding, the in-use mark and the wake-up condition, all under
// g_pairLock. `g_generation` changes with every publish and withdraw, so the
// listener knows a binding is new even when the system reuses a closed
// socket's value; it is read without the lock once a datagram, and the lock
// is taken only when it changed. The in-use mark is the generation of the
// binding the listener is waiting or receiving on, 0 when none: it stays set
// from one datagram to the next and changes only when the listener takes a
// new binding, goes idle or ends, so a withdraw waits for that change instead
// of the listener announcing every receive.
std::mutex g_pairLock;
std::condition_variable g_inUseCleared;
std::condition_variable g_pairChanged;  // publish, withdraw and the stop request
ListenerBinding g_published;
std::atomic<uint64_t> g_generation{0};
// Changes with every publish of addresses too; read without the lock after a
// receive, so that a datagram received after a publish is counted by its
// addresses.
std::atomic<uint64_t> g_addressGeneration{0};
uint64_t g_inUse = 0;
// The running listener's wait for data, which publish, withdraw and the stop
// request end: the listener sleeps with no time-out, so it costs nothing
// while nothing arrives.
SocketWaiter* g_waiter = nullptr;

std::atomic<bool> g_stopRequest{false};
// Written under g_pairLock; read without it once a datagram.
std::atomic<bool> g_held{false};

// Called with g_pairLock held.
void MarkInUse(uint64_t generation) {
  if (g_inUse == generation) return;
  g_inUse = generation;
  g_inUseCleared.notify_all();
}

// Called with g_pairLock held.
void WakeListener() {
  if (g_waiter) g_waiter->Wake();
  g_pairChanged.notify_all();
}

bool Published() { return g_published.v4 != kNoSocket || g_published.v6 != kNoSocket; }

uint32_t ReadAddress(const unsigned char* packet, size_t offset) {
  uint32_t value;
  std::memcpy(&value, packet + offset, sizeof value);
  return value;
}

bool StopRequested() { return g_stopRequest.load(std::memory_order_acquire); }

// What the listener has counted and not yet added to Traffic: one atomic
// add a counter per batch instead of per datagram, and the paid datagrams'
// sources and ports handed to paidSources.h under one lock a batch, before
// the paid bytes. Paid bytes go last, each batch with a sequentially
// consistent add, and the paid watch is looked at after it: a reader that
// armed the watch and then read Traffic.paid either saw the batch or is woken
// by it.
class Tally {
 public:
  // `network` and `port` only for a paid datagram.
  void Count(uint64_t length, bool free, bool v6, uint64_t network = 0, uint32_t port = 0) {
    (free ? freeBytes : paidBytes) += length;
    v6Datagrams += v6;
    if (!free && fed) records[paidDatagrams++] = {network, port, static_cast<uint32_t>(length)};
    // An armed watch wants the paid datagram now, not with the batch.
    if (++datagrams == kTallyBatch || (!free && g_paidWatch.load(std::memory_order_relaxed))) Flush();
  }

  void Flush() {
    if (datagrams == 0) {
      fed = PaidSourcesFed();
      return;
    }
    AddPaidRecords(records.data(), paidDatagrams);
    if (freeBytes) Traffic.free.fetch_add(freeBytes, std::memory_order_relaxed);
    if (v6Datagrams) Traffic.v6Datagrams.fetch_add(v6Datagrams, std::memory_order_relaxed);
    Traffic.datagrams.fetch_add(datagrams, std::memory_order_relaxed);
    const bool paid = paidBytes != 0;
    // Sequentially consistent with the reader's arming and second read.
    if (paid) Traffic.paid.fetch_add(paidBytes);
    paidBytes = freeBytes = 0;
    datagrams = v6Datagrams = paidDatagrams = 0;
    fed = PaidSourcesFed();
    if (paid && g_paidWatch.load() && g_paidWatch.exchange(false))
      if (void (*wake)() = g_paidWake.load()) wake();
  }

 private:
  uint64_t paidBytes = 0, freeBytes = 0;
  unsigned datagrams = 0, v6Datagrams = 0, paidDatagrams = 0;
  bool fed = PaidSourcesFed();
  std::array<PaidRecord, kTallyBatch> records;  // the first paidDatagrams
};

// The listener's copy of the published binding and what it knows of each
// socket: a socket whose receive failed is left alone until the next binding,
// so that it neither keeps the thread busy nor holds up the other family.
class TakenBinding {
 public:
  ListenerBinding binding;
  uint64_t generation = 0;
  uint64_t addressGeneration = 0;
  std::array<bool, kFamilies> usable{};
  AddressedReceive v6Receive;

  Socket At(int family) const { return family == kV4 ? binding.v4 : binding.v6; }
  bool AnyUsable() const { return usable[kV4] || usable[kV6]; }

  // Readies the new binding's sockets for the wait and the receive.
  void Prepare(SocketWaiter* wait) {
    for (int f = 0; f < kFamilies; ++f) {
      Socket s = At(f);
      usable[f] = s != kNoSocket && (wait ? wait->Attach(s) : PrepareNonBlockingReceive(s)) == 0;
    }
    // Without the destination of a header-less datagram it is taken as this
    // host's: the receive can still count.
    v6Receive = usable[kV6] ? PrepareAddressedReceive(binding.v6) : AddressedReceive{};
  }
};

struct Received {
  int n;                          // length, kReceiveWouldBlock, or -1 when the receive or the wait failed
  int family;                     // kFamilies when the wait itself failed
  ReceivedAddresses addresses{};  // IPv6: what the receive told
};

// One receive from whichever socket has a datagram: first without waiting,
// taking the sockets in turn so that a flood on one cannot hold up the other,
// then after a wait for data or a wake-up (a bounded wait without a waiter).
// kReceiveWouldBlock when woken or when the wait ran out.
class Receiver {
 public:
  explicit Receiver(SocketWaiter* wait) : wait(wait) {}

  // Fills `r`. What the tally holds is handed over before any wait.
  void ReceiveOne(const TakenBinding& taken, unsigned char* buffer, Received& r, Tally& tally) {
    TryEach(taken, buffer, r);
    if (r.n != kReceiveWouldBlock) return;
    tally.Flush();
    std::array<Socket, kFamilies> sockets{};
    size_t count = 0;
    for (int f = 0; f < kFamilies; ++f)
      if (taken.usable[f]) sockets[count++] = taken.At(f);
    std::span<const Socket> waitOn(sockets.data(), count);
    if (wait) {
      switch (wait->Wait(waitOn)) {
        case SocketWaitResult::kWoken: r = {kReceiveWouldBlock, kV4}; return;
        case SocketWaitResult::kFailed: r = {-1, kFamilies}; return;
        case SocketWaitResult::kReadable: break;
      }
    } else {
      switch (WaitReadable(waitOn, kBoundedWaitMs)) {
        case WaitResult::kTimedOut: r = {kReceiveWouldBlock, kV4}; return;
        case WaitResult::kFailed: r = {-1, kFamilies}; return;
        case WaitResult::kReadable: break;
      }
    }
    // Readable yet nothing queued (the datagram was dropped meanwhile) reads
    // as a wake-up.
    TryEach(taken, buffer, r);
  }

 private:
  void TryEach(const TakenBinding& taken, unsigned char* buffer, Received& r) {
    static_assert(kFamilies == 2, "the turn below takes `next`, then the other");
    for (int k = 0; k < kFamilies; ++k) {
      const int f = next ^ k;
      if (!taken.usable[f]) continue;
      int n = f == kV6 ? ReceiveAddressedNow(taken.At(f), buffer, kBufferSize, taken.v6Receive, &r.addresses)
                       : ReceiveNow(taken.At(f), buffer, kBufferSize);
      if (n == kReceiveWouldBlock) continue;
      next = f ^ 1;
      r.n = n;
      r.family = f;
      return;
    }
    r.n = kReceiveWouldBlock;
    r.family = kV4;
  }

  SocketWaiter* wait;
  int next = kV4;
};

// As two words: std::find's comparison is a call to memcmp, once a datagram.
bool OwnV6(const TakenBinding& taken, const Ipv6Address& address) {
  uint64_t wanted[2];
  std::memcpy(wanted, address.data(), sizeof wanted);
  for (const Ipv6Address& own : taken.binding.v6Addresses) {
    uint64_t words[2];
    std::memcpy(words, own.data(), sizeof words);
    if (words[0] == wanted[0] && words[1] == wanted[1]) return true;
  }
  return false;
}

// Whether a received datagram was sent to one of this host's own addresses
// on the interface; only those count. Packets the host sends, broadcasts and
// multicasts do not.
bool ToThisHostV4(const TakenBinding& taken, const unsigned char* packet) {
  const uint32_t destination = ReadAddress(packet, kV4Header.destination);
  const auto& others = taken.binding.v4Others;
  return destination == taken.binding.v4Address.sin_addr.s_addr ||
         std::find(others.begin(), others.end(), destination) != others.end();
}

// A datagram whose destination the receive did not tell is this host's,
// unless this host sent it.
bool ToThisHostV6(const TakenBinding& taken, const Ipv6Datagram& d) {
  return d.haveDestination ? OwnV6(taken, d.destination) : !OwnV6(taken, d.source);
}

// Called with g_pairLock held. Copied only when they change: the lists keep
// their storage.
void TakeAddresses(TakenBinding& taken) {
  if (taken.addressGeneration == g_addressGeneration.load()) return;
  taken.binding.v4Address = g_published.v4Address;
  taken.binding.v4Others.assign(g_published.v4Others.begin(), g_published.v4Others.end());
  taken.binding.v6Addresses.assign(g_published.v6Addresses.begin(), g_published.v6Addresses.end());
  taken.addressGeneration = g_addressGeneration.load();
}

// Takes the published binding into `taken` and marks it in use, or, with
// nothing to receive on, marks none and sleeps until a publish, withdraw or
// the stop request; false then. Called with nothing in the tally.
bool TakeBinding(TakenBinding& taken, SocketWaiter* wait) {
  bool fresh = false;
  {
    std::unique_lock guard(g_pairLock);
    if (!Published() || g_held.load()) {
      MarkInUse(0);
      // Idle until a binding arrives or the stop request (without a waiter,
      // the stop request was given without a wake-up: look every pause).
      if (wait) g_pairChanged.wait(guard, [] { return (Published() && !g_held.load()) || StopRequested(); });
      else g_pairChanged.wait_for(guard, kIdlePause);
      return false;
    }
    const uint64_t generation = g_generation.load(std::memory_order_relaxed);
    if (taken.generation != generation) {
      // Copied only when it changes: the address list keeps its storage.
      taken.binding.v4 = g_published.v4;
      taken.binding.v6 = g_published.v6;
      taken.generation = generation;
      fresh = true;
    }
    TakeAddresses(taken);
    if (!taken.AnyUsable() && !fresh) {
      // Every socket of this binding failed: a new binding or the stop
      // request ends the pause.
      MarkInUse(0);
      g_pairChanged.wait(guard, [&] { return g_generation.load() != generation || StopRequested(); });
      return false;
    }
    MarkInUse(generation);
  }
  if (fresh) taken.Prepare(wait);
  return taken.AnyUsable();
}

}  // namespace

void TrafficListener() {
  std::vector<unsigned char> storage(kBufferSize);  // reused for every packet
  unsigned char* buffer = storage.data();
  SocketWaiter own;
  SocketWaiter* wait = own.Open() ? &own : nullptr;
  {
    std::lock_guard guard(g_pairLock);
    g_waiter = wait;
  }
  TakenBinding taken;
  Receiver receiver(wait);
  Tally tally;
  // Whether `taken` is the binding marked in use and has a usable socket.
  bool ready = false;
  // Filled by every receive and every read: not cleared between them.
  Received r{};
  Ipv6Datagram d;
  while (!StopRequested()) {
    if (!ready || taken.generation != g_generation.load(std::memory_order_relaxed) ||
        g_held.load(std::memory_order_relaxed)) {
      // What was received on the sockets of the binding counts before a
      // withdraw of them returns.
      tally.Flush();
      ready = TakeBinding(taken, wait);
      if (!ready) continue;
    }
    receiver.ReceiveOne(taken, buffer, r, tally);
    if (r.n == kReceiveWouldBlock) continue;
    if (taken.addressGeneration != g_addressGeneration.load(std::memory_order_acquire)) {
      // Not after a withdraw: what was received on the sockets before it
      // counts by their addresses.
      std::lock_guard guard(g_pairLock);
      if (taken.generation == g_generation.load(std::memory_order_relaxed)) TakeAddresses(taken);
    }
    if (r.n < 0) {
      if (r.family != kFamilies) {
        taken.usable[r.family] = false;
        ready = taken.AnyUsable();
        continue;
      }
      // The wait itself failed: a new binding or the stop request ends the pause.
      tally.Flush();
      std::unique_lock guard(g_pairLock);
      MarkInUse(0);
      const uint64_t failed = taken.generation;
      g_pairChanged.wait_for(guard, kIdlePause, [&] { return g_generation.load() != failed || StopRequested(); });
      ready = false;
      continue;
    }
    uint64_t length = static_cast<uint64_t>(r.n);
    bool free = false;
    if (r.family == kV4) {
      if (r.n < kV4Header.minimum || !ToThisHostV4(taken, buffer)) continue;
      free = FreeRanges.IsFree(ReadAddress(buffer, kV4Header.source));
      if (!free) {
        tally.Count(length, false, false, NetworkKeyV4(buffer + kV4Header.source),
                    PortOfV4(buffer, static_cast<size_t>(r.n)));
        continue;
      }
    } else {
      if (!ReadIpv6Datagram(buffer, static_cast<size_t>(r.n), r.addresses, &d) || !ToThisHostV6(taken, d)) continue;
      length = d.length;
      free = FreeRanges.IsFreeV6(d.source);
      if (!free) {
        // Only a datagram that came with its header tells its port.
        const uint32_t port = d.length == static_cast<uint64_t>(r.n) ? PortOfV6(buffer, d.length) : 0;
        tally.Count(length, false, true, NetworkKeyV6(d.source), port);
        continue;
      }
    }
    tally.Count(length, free, r.family == kV6);
  }
  tally.Flush();
  std::lock_guard guard(g_pairLock);
  MarkInUse(0);
  g_waiter = nullptr;
}

void ArmPaidWatch(void (*wake)()) {
  // Stored before the watch: the listener that takes the watch sees this wake.
  g_paidWake.store(wake);
  g_paidWatch.store(true);
}
bool DisarmPaidWatch() { return g_paidWatch.exchange(false); }

void RequestListenerStop() {
  g_stopRequest.store(true, std::memory_order_release);
  std::lock_guard guard(g_pairLock);
  WakeListener();
}

void ResetListenerStop() { g_stopRequest.store(false, std::memory_order_release); }

void HoldListener() {
  std::lock_guard guard(g_pairLock);
  g_held.store(true);
  WakeListener();
}

void ReleaseListener() {
  std::lock_guard guard(g_pairLock);
  g_held.store(false);
  WakeListener();
}

void PublishListenerSockets(const ListenerBinding& binding) {
  std::lock_guard guard(g_pairLock);
  g_published = binding;
  g_generation.fetch_add(1, std::memory_order_relaxed);
  ++g_addressGeneration;
  WakeListener();
}

void PublishListenerAddresses(const ListenerBinding& addresses) {
  std::lock_guard guard(g_pairLock);
  g_published.v4Address = addresses.v4Address;
  g_published.v4Others = addresses.v4Others;
  g_published.v6Addresses = addresses.v6Addresses;
  ++g_addressGeneration;
  // The listener takes them before its next datagram is read.
  WakeListener();
}

void PublishListenerSocket(Socket s, const sockaddr_in& address) {
  ListenerBinding binding;
  binding.v4 = s;
  binding.v4Address = address;
  PublishListenerSockets(binding);
}

ListenerSockets WithdrawListenerSockets() {
  std::unique_lock guard(g_pairLock);
  const ListenerSockets taken{g_published.v4, g_published.v6};
  const uint64_t generation = g_generation.load(std::memory_order_relaxed);
  g_published.v4 = kNoSocket;
  g_published.v4Address = sockaddr_in{};
  g_published.v4Others.clear();
  g_published.v6 = kNoSocket;
  g_published.v6Addresses.clear();
  g_generation.fetch_add(1, std::memory_order_relaxed);
  ++g_addressGeneration;
  if (taken.v4 == kNoSocket && taken.v6 == kNoSocket) return taken;
  WakeListener();
  g_inUseCleared.wait(guard, [generation] { return g_inUse != generation; });
  return taken;
}
