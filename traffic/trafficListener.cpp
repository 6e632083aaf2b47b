#include "traffic/trafficListener.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/socketWait.h"
#include "traffic/freeRangeList.h"

TrafficCounters Traffic;

namespace {

std::atomic<void (*)()> g_paidWake{nullptr};
std::atomic<bool> g_paidWatch{false};

constexpr int kBoundedWaitMs = 100;  // only when the waiter could not be made
constexpr auto kIdlePause = std::chrono::milliseconds(100);
// The largest IPv6 datagram (a 65,535-byte payload after its 40-byte header)
// fits, and so does every IPv4 one.
constexpr int kBufferSize = 65536 + 40;

// Where an IP header keeps what the listener reads, per address family.
struct HeaderLayout {
  int minimum;  // the header without options or extensions
  size_t source, destination;
};
constexpr HeaderLayout kV4Header{20, 12, 16};
constexpr HeaderLayout kV6Header{40, 8, 24};

enum Family { kV4, kV6, kFamilies };

// The published binding, the in-use mark and the wake-up condition, all under
// g_pairLock. `g_generation` changes with every publish and withdraw, so the
// listener knows a binding is new even when the system reuses a closed
// socket's value. The in-use mark is the generation of the binding the
// listener is waiting or receiving on, 0 when none.
std::mutex g_pairLock;
std::condition_variable g_inUseCleared;
std::condition_variable g_pairChanged;  // publish, withdraw and the stop request
ListenerBinding g_published;
uint64_t g_generation = 0;
uint64_t g_inUse = 0;
// The running listener's wait for data, which publish, withdraw and the stop
// request end: the listener sleeps with no time-out, so it costs nothing
// while nothing arrives.
SocketWaiter* g_waiter = nullptr;

std::atomic<bool> g_stopRequest{false};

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

Ipv6Address ReadAddressV6(const unsigned char* packet, size_t offset) {
  Ipv6Address value;
  std::memcpy(value.data(), packet + offset, value.size());
  return value;
}

bool StopRequested() { return g_stopRequest.load(std::memory_order_acquire); }

// The listener's copy of the published binding and what it knows of each
// socket: a socket whose receive failed is left alone until the next binding,
// so that it neither keeps the thread busy nor holds up the other family.
class TakenBinding {
 public:
  ListenerBinding binding;
  uint64_t generation = 0;
  std::array<bool, kFamilies> usable{};

  Socket At(int family) const { return family == kV4 ? binding.v4 : binding.v6; }
  bool AnyUsable() const { return usable[kV4] || usable[kV6]; }

  // Readies the new binding's sockets for the wait and the receive.
  void Prepare(SocketWaiter* wait) {
    for (int f = 0; f < kFamilies; ++f) {
      Socket s = At(f);
      usable[f] = s != kNoSocket && (wait ? wait->Attach(s) : PrepareNonBlockingReceive(s)) == 0;
    }
  }
};

struct Received {
  int n;       // length, kReceiveWouldBlock, or -1 when the receive or the wait failed
  int family;  // kFamilies when the wait itself failed
};

// One receive from whichever socket has a datagram: first without waiting,
// taking the sockets in turn so that a flood on one cannot hold up the other,
// then after a wait for data or a wake-up (a bounded wait without a waiter).
// kReceiveWouldBlock when woken or when the wait ran out.
class Receiver {
 public:
  explicit Receiver(SocketWaiter* wait) : wait(wait) {}

  Received ReceiveOne(const TakenBinding& taken, unsigned char* buffer) {
    Received r = TryEach(taken, buffer);
    if (r.n != kReceiveWouldBlock) return r;
    std::array<Socket, kFamilies> sockets{};
    size_t count = 0;
    for (int f = 0; f < kFamilies; ++f)
      if (taken.usable[f]) sockets[count++] = taken.At(f);
    std::span<const Socket> waitOn(sockets.data(), count);
    if (wait) {
      switch (wait->Wait(waitOn)) {
        case SocketWaitResult::kWoken: return {kReceiveWouldBlock, kV4};
        case SocketWaitResult::kFailed: return {-1, kFamilies};
        case SocketWaitResult::kReadable: break;
      }
    } else {
      switch (WaitReadable(waitOn, kBoundedWaitMs)) {
        case WaitResult::kTimedOut: return {kReceiveWouldBlock, kV4};
        case WaitResult::kFailed: return {-1, kFamilies};
        case WaitResult::kReadable: break;
      }
    }
    // Readable yet nothing queued (the datagram was dropped meanwhile) reads
    // as a wake-up.
    return TryEach(taken, buffer);
  }

 private:
  Received TryEach(const TakenBinding& taken, unsigned char* buffer) {
    for (int k = 0; k < kFamilies; ++k) {
      int f = (next + k) % kFamilies;
      if (!taken.usable[f]) continue;
      int n = ReceiveNow(taken.At(f), buffer, kBufferSize);
      if (n == kReceiveWouldBlock) continue;
      next = (f + 1) % kFamilies;
      return {n, f};
    }
    return {kReceiveWouldBlock, kV4};
  }

  SocketWaiter* wait;
  int next = kV4;
};

// Whether a received datagram was sent to this host's own address on the
// interface; only those count. Packets the host sends, broadcasts and
// multicasts do not.
bool ToThisHost(const TakenBinding& taken, int family, const unsigned char* packet) {
  if (family == kV4) return ReadAddress(packet, kV4Header.destination) == taken.binding.v4Address.sin_addr.s_addr;
  const Ipv6Address destination = ReadAddressV6(packet, kV6Header.destination);
  const auto& own = taken.binding.v6Addresses;
  return std::find(own.begin(), own.end(), destination) != own.end();
}

bool FromFreeRange(int family, const unsigned char* packet) {
  if (family == kV4) return FreeRanges.IsFree(ReadAddress(packet, kV4Header.source));
  return FreeRanges.IsFreeV6(ReadAddressV6(packet, kV6Header.source));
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
  while (!StopRequested()) {
    bool fresh = false;
    {
      std::unique_lock guard(g_pairLock);
      if (!Published()) {
        // Idle until a binding arrives or the stop request (without a waiter,
        // the stop request was given without a wake-up: look every pause).
        if (wait) g_pairChanged.wait(guard, [] { return Published() || StopRequested(); });
        else g_pairChanged.wait_for(guard, kIdlePause);
        continue;
      }
      if (taken.generation != g_generation) {
        // Copied only when it changes: the address list keeps its storage.
        taken.binding.v4 = g_published.v4;
        taken.binding.v4Address = g_published.v4Address;
        taken.binding.v6 = g_published.v6;
        taken.binding.v6Addresses.assign(g_published.v6Addresses.begin(), g_published.v6Addresses.end());
        taken.generation = g_generation;
        fresh = true;
      }
      if (!taken.AnyUsable() && !fresh) {
        // Every socket of this binding failed: a new binding or the stop
        // request ends the pause.
        const uint64_t failed = taken.generation;
        g_pairChanged.wait(guard, [&] { return g_generation != failed || StopRequested(); });
        continue;
      }
      g_inUse = taken.generation;
    }
    if (fresh) taken.Prepare(wait);
    Received r{kReceiveWouldBlock, kV4};
    if (taken.AnyUsable()) r = receiver.ReceiveOne(taken, buffer);
    {
      std::lock_guard guard(g_pairLock);
      g_inUse = 0;
    }
    g_inUseCleared.notify_all();

    if (r.n == kReceiveWouldBlock) continue;
    if (r.n < 0) {
      if (r.family != kFamilies) {
        taken.usable[r.family] = false;
        continue;
      }
      // The wait itself failed: a new binding or the stop request ends the pause.
      std::unique_lock guard(g_pairLock);
      const uint64_t failed = taken.generation;
      g_pairChanged.wait_for(guard, kIdlePause, [&] { return g_generation != failed || StopRequested(); });
      continue;
    }
    const HeaderLayout& header = r.family == kV4 ? kV4Header : kV6Header;
    if (r.n < header.minimum) continue;
    if (!ToThisHost(taken, r.family, buffer)) continue;
    Traffic.datagrams.fetch_add(1, std::memory_order_relaxed);
    if (FromFreeRange(r.family, buffer)) {
      Traffic.free.fetch_add(static_cast<uint64_t>(r.n), std::memory_order_relaxed);
      continue;
    }
    // Sequentially consistent with the reader's arming and second read.
    Traffic.paid.fetch_add(static_cast<uint64_t>(r.n));
    if (g_paidWatch.load() && g_paidWatch.exchange(false))
      if (void (*wake)() = g_paidWake.load()) wake();
  }
  std::lock_guard guard(g_pairLock);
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

void PublishListenerSockets(const ListenerBinding& binding) {
  std::lock_guard guard(g_pairLock);
  g_published = binding;
  ++g_generation;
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
  const uint64_t generation = g_generation;
  g_published.v4 = kNoSocket;
  g_published.v4Address = sockaddr_in{};
  g_published.v6 = kNoSocket;
  g_published.v6Addresses.clear();
  ++g_generation;
  if (taken.v4 == kNoSocket && taken.v6 == kNoSocket) return taken;
  WakeListener();
  g_inUseCleared.wait(guard, [generation] { return g_inUse != generation; });
  return taken;
}
