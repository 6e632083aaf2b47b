#include "traffic/trafficListener.h"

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
constexpr int kBufferSize = 65536;  // the largest IPv4 datagram fits
constexpr int kMinimumPacket = 20;  // an IPv4 header without options
constexpr size_t kSourceOffset = 12;
constexpr size_t kDestinationOffset = 16;

// The published pair, the in-use mark and the wake-up condition, all under
// g_pairLock. `g_generation` changes with every publish and withdraw, so the
// listener knows a socket is new even when the system reuses a closed
// socket's value.
std::mutex g_pairLock;
std::condition_variable g_inUseCleared;
std::condition_variable g_pairChanged;  // publish, withdraw and the stop request
Socket ListenerSocket = kNoSocket;
sockaddr_in ListenerAddress{};
uint64_t g_generation = 0;
Socket g_inUse = kNoSocket;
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

uint32_t ReadAddress(const unsigned char* packet, size_t offset) {
  uint32_t value;
  std::memcpy(&value, packet + offset, sizeof value);
  return value;
}

// One receive from s: first without waiting, so a queued datagram costs one
// call, then after a wait for data or a wake-up (a bounded wait without a
// waiter). kReceiveWouldBlock when woken or when the wait ran out.
int ReceiveOne(Socket s, unsigned char* buffer, SocketWaiter* wait) {
  int n = ReceiveNow(s, buffer, kBufferSize);
  if (n != kReceiveWouldBlock) return n;
  if (wait) {
    switch (wait->Wait(s)) {
      case SocketWaitResult::kWoken: return kReceiveWouldBlock;
      case SocketWaitResult::kFailed: return -1;
      case SocketWaitResult::kReadable: break;
    }
  } else {
    switch (WaitReadable(s, kBoundedWaitMs)) {
      case WaitResult::kTimedOut: return kReceiveWouldBlock;
      case WaitResult::kFailed: return -1;
      case WaitResult::kReadable: break;
    }
  }
  // Readable yet nothing queued (the datagram was dropped meanwhile) reads as
  // a wake-up.
  return ReceiveNow(s, buffer, kBufferSize);
}

bool StopRequested() { return g_stopRequest.load(std::memory_order_acquire); }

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
  uint64_t preparedGeneration = 0;
  while (!StopRequested()) {
    Socket s;
    uint32_t address;
    uint64_t socketGeneration;
    {
      std::unique_lock guard(g_pairLock);
      s = ListenerSocket;
      if (s == kNoSocket) {
        // Idle until a socket arrives or the stop request (without a waiter,
        // the stop request was given without a wake-up: look every pause).
        if (wait) g_pairChanged.wait(guard, [] { return ListenerSocket != kNoSocket || StopRequested(); });
        else g_pairChanged.wait_for(guard, kIdlePause);
        continue;
      }
      address = ListenerAddress.sin_addr.s_addr;
      socketGeneration = g_generation;
      g_inUse = s;
    }
    int n = -1;
    if (preparedGeneration == socketGeneration ||
        (wait ? wait->Attach(s) : PrepareNonBlockingReceive(s)) == 0) {
      preparedGeneration = socketGeneration;
      n = ReceiveOne(s, buffer, wait);
    }
    {
      std::lock_guard guard(g_pairLock);
      g_inUse = kNoSocket;
    }
    g_inUseCleared.notify_all();

    if (n == kReceiveWouldBlock) continue;
    if (n < 0) {
      // A failing socket pauses the thread; a new pair or the stop request ends the pause.
      std::unique_lock guard(g_pairLock);
      g_pairChanged.wait_for(guard, kIdlePause, [&] { return g_generation != socketGeneration || StopRequested(); });
      continue;
    }
    if (n < kMinimumPacket) continue;
    if (ReadAddress(buffer, kDestinationOffset) != address) continue;
    if (FreeRanges.IsFree(ReadAddress(buffer, kSourceOffset))) {
      Traffic.free.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
      continue;
    }
    // Sequentially consistent with the reader's arming and second read.
    Traffic.paid.fetch_add(static_cast<uint64_t>(n));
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

void PublishListenerSocket(Socket s, const sockaddr_in& address) {
  std::lock_guard guard(g_pairLock);
  ListenerSocket = s;
  ListenerAddress = address;
  ++g_generation;
  WakeListener();
}

Socket WithdrawListenerSocket() {
  std::unique_lock guard(g_pairLock);
  Socket s = ListenerSocket;
  ListenerSocket = kNoSocket;
  ListenerAddress = sockaddr_in{};
  ++g_generation;
  if (s == kNoSocket) return kNoSocket;
  WakeListener();
  g_inUseCleared.wait(guard, [s] { return g_inUse != s; });
  return s;
}
