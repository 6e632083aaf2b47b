#include "traffic/trafficListener.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "traffic/freeRangeList.h"

TrafficCounters Traffic;

namespace {

constexpr int kBoundedWaitMs = 100;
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
std::condition_variable g_socketPublished;  // also signalled by the stop request
Socket ListenerSocket = kNoSocket;
sockaddr_in ListenerAddress{};
uint64_t g_generation = 0;
Socket g_inUse = kNoSocket;

std::atomic<bool> g_stopRequest{false};

uint32_t ReadAddress(const unsigned char* packet, size_t offset) {
  uint32_t value;
  std::memcpy(&value, packet + offset, sizeof value);
  return value;
}

// One receive from s: first without waiting, so a queued datagram costs one
// call, then after a bounded wait. kReceiveWouldBlock when the wait ran out.
int ReceiveOne(Socket s, unsigned char* buffer) {
  int n = ReceiveNow(s, buffer, kBufferSize);
  if (n != kReceiveWouldBlock) return n;
  switch (WaitReadable(s, kBoundedWaitMs)) {
    case WaitResult::kTimedOut: return kReceiveWouldBlock;
    case WaitResult::kFailed: return -1;
    case WaitResult::kReadable: break;
  }
  // Readable yet nothing queued (the datagram was dropped meanwhile) reads as
  // a timeout.
  return ReceiveNow(s, buffer, kBufferSize);
}

}  // namespace

void TrafficListener() {
  std::vector<unsigned char> storage(kBufferSize);  // reused for every packet
  unsigned char* buffer = storage.data();
  uint64_t preparedGeneration = 0;
  while (!g_stopRequest.load(std::memory_order_acquire)) {
    Socket s;
    uint32_t address;
    uint64_t socketGeneration;
    {
      std::unique_lock guard(g_pairLock);
      s = ListenerSocket;
      if (s == kNoSocket) {
        // Idle: look again after the pause, or as soon as a socket arrives.
        g_socketPublished.wait_for(guard, kIdlePause);
        continue;
      }
      address = ListenerAddress.sin_addr.s_addr;
      socketGeneration = g_generation;
      g_inUse = s;
    }
    int n = -1;
    if (preparedGeneration == socketGeneration || PrepareNonBlockingReceive(s) == 0) {
      preparedGeneration = socketGeneration;
      n = ReceiveOne(s, buffer);
    }
    {
      std::lock_guard guard(g_pairLock);
      g_inUse = kNoSocket;
    }
    g_inUseCleared.notify_all();

    if (n == kReceiveWouldBlock) continue;
    if (n < 0) {
      std::this_thread::sleep_for(kIdlePause);
      continue;
    }
    if (n < kMinimumPacket) continue;
    if (ReadAddress(buffer, kDestinationOffset) != address) continue;
    std::atomic<uint64_t>& counter =
        FreeRanges.IsFree(ReadAddress(buffer, kSourceOffset)) ? Traffic.free : Traffic.paid;
    counter.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
  }
}

void RequestListenerStop() {
  g_stopRequest.store(true, std::memory_order_release);
  g_socketPublished.notify_all();  // a missed wake-up costs one idle pause at most
}

void ResetListenerStop() { g_stopRequest.store(false, std::memory_order_release); }

void PublishListenerSocket(Socket s, const sockaddr_in& address) {
  std::lock_guard guard(g_pairLock);
  ListenerSocket = s;
  ListenerAddress = address;
  ++g_generation;
  g_socketPublished.notify_all();
}

Socket WithdrawListenerSocket() {
  std::unique_lock guard(g_pairLock);
  Socket s = ListenerSocket;
  ListenerSocket = kNoSocket;
  ListenerAddress = sockaddr_in{};
  ++g_generation;
  if (s == kNoSocket) return kNoSocket;
  g_inUseCleared.wait(guard, [s] { return g_inUse != s; });
  return s;
}
