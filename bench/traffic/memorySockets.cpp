/*
 * Serves receives from memory: a socket is a set of datagrams and two running counts, fed and
 * taken, whose difference is what is queued. A receive takes no lock, while waits and wake-ups
 * share g_lock and g_changed. Lookups of a socket are not locked either, so sockets have to be
 * made before the threads that use them run.
 */
#include "memorySockets.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/socketWait.h"

namespace {

constexpr Socket kFirst = 1000;

struct MemorySocket {
  std::vector<std::vector<unsigned char>> datagrams;
  std::atomic<uint64_t> fed{0};
  // The receiving thread's alone: what it has taken and the last fed count it read.
  uint64_t taken = 0;
  uint64_t seen = 0;
  size_t next = 0;
};

// A deque, because growing it leaves its elements in place; a MemorySocket holds an atomic and
// can't be moved.
std::deque<MemorySocket> g_sockets;
// Feeds, wake-ups and the waits for them.
std::mutex g_lock;
std::condition_variable g_changed;
bool g_woken = false;

MemorySocket& At(Socket s) { return g_sockets[static_cast<size_t>(s - kFirst)]; }

// Reads `taken`, which belongs to the receiving thread, so that thread is the one to call it.
bool Queued(Socket s) {
  MemorySocket& m = At(s);
  return m.taken != m.fed.load(std::memory_order_acquire);
}

// Like a receive from the system: the next datagram copied out, or nothing queued.
int Take(Socket s, void* buffer, int size) {
  MemorySocket& m = At(s);
  // The shared count is read again only when the last one read is used up: after a feed of
  // 500,000, one read serves 500,000 receives.
  if (m.taken == m.seen) {
    m.seen = m.fed.load(std::memory_order_acquire);
    if (m.taken == m.seen) return kReceiveWouldBlock;
  }
  ++m.taken;
  const std::vector<unsigned char>& d = m.datagrams[m.next];
  if (++m.next == m.datagrams.size()) m.next = 0;
  const size_t n = std::min(d.size(), static_cast<size_t>(size));
  std::memcpy(buffer, d.data(), n);
  return static_cast<int>(n);
}

}  // namespace

namespace memorySockets {

Socket Make(std::vector<std::vector<unsigned char>> datagrams) {
  g_sockets.emplace_back().datagrams = std::move(datagrams);
  return kFirst + static_cast<Socket>(g_sockets.size() - 1);
}

void Feed(Socket s, uint64_t count) {
  // Raised before the lock is taken, so a waiter either sees the new count in its test or is
  // already asleep and gets the notification.
  At(s).fed.fetch_add(count, std::memory_order_release);
  std::lock_guard guard(g_lock);
  g_changed.notify_all();
}

void WaitFor(Socket s, const std::atomic<bool>& stop) {
  std::unique_lock guard(g_lock);
  g_changed.wait(guard, [&] { return stop || Queued(s); });
}

void Interrupt() {
  std::lock_guard guard(g_lock);
  g_changed.notify_all();
}

}  // namespace memorySockets

// --- the shim's functions -----------------------------------------------------

int CloseSocket(Socket) { return 0; }

WaitResult WaitReadable(std::span<const Socket> sockets, int timeoutMs) {
  std::unique_lock guard(g_lock);
  const bool ready = g_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                        [&] { return std::any_of(sockets.begin(), sockets.end(), Queued); });
  return ready ? WaitResult::kReadable : WaitResult::kTimedOut;
}

int PrepareNonBlockingReceive(Socket) { return 0; }

int ReceiveNow(Socket s, void* buffer, int size) { return Take(s, buffer, size); }

AddressedReceive PrepareAddressedReceive(Socket) { return AddressedReceive{}; }

int ReceiveAddressedNow(Socket s, void* buffer, int size, const AddressedReceive&, ReceivedAddresses* addresses) {
  *addresses = ReceivedAddresses{};
  return Take(s, buffer, size);
}

void descriptors::CloseDescriptor::Close(int) {}

bool SocketWaiter::Open() { return true; }

int SocketWaiter::Attach(Socket) { return 0; }

SocketWaitResult SocketWaiter::Wait(std::span<const Socket> sockets) {
  std::unique_lock guard(g_lock);
  g_changed.wait(guard, [&] { return g_woken || std::any_of(sockets.begin(), sockets.end(), Queued); });
  if (!g_woken) return SocketWaitResult::kReadable;
  // A wake-up is used up by one Wait and goes before queued datagrams, which stay queued for the
  // next.
  g_woken = false;
  return SocketWaitResult::kWoken;
}

void SocketWaiter::Wake() {
  std::lock_guard guard(g_lock);
  g_woken = true;
  g_changed.notify_all();
}
