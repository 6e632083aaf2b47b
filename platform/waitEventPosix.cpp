// Native stand-in: every event shares one lock and one condition, which is
// plenty for the few waits of the route monitor and its tests.
#include "platform/waitEvent.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// What a HANDLE points to here. The flag is read and written under g_eventLock, and no wait clears
// it: it stays true until ResetWaitEvent.
struct NativeEvent {
  bool signalled = false;
};

std::mutex g_eventLock;
std::condition_variable g_eventChanged;

NativeEvent* AsEvent(HANDLE h) { return static_cast<NativeEvent*>(h); }

}  // namespace

HANDLE CreateWaitEvent() { return new NativeEvent; }

void SetWaitEvent(HANDLE event) {
  {
    // Changing the flag under the lock keeps it from slipping in between a waiter's test and its
    // sleep, where the notification would be lost.
    std::lock_guard lock(g_eventLock);
    AsEvent(event)->signalled = true;
  }
  // Waiters of all events share the condition, so waking just one could pick a thread that waits
  // for another event.
  g_eventChanged.notify_all();
}

void ResetWaitEvent(HANDLE event) {
  std::lock_guard lock(g_eventLock);
  AsEvent(event)->signalled = false;
}

// No thread may still be waiting on the event, since the waits read the flag through this pointer.
void CloseWaitEvent(HANDLE event) { delete AsEvent(event); }

bool IsWaitEventSet(HANDLE event) {
  std::lock_guard lock(g_eventLock);
  return AsEvent(event)->signalled;
}

int WaitForEither(HANDLE first, HANDLE second, DWORD timeoutMs) {
  std::unique_lock lock(g_eventLock);
  int which = -1;
  // Runs with the lock held, before the first sleep and after each wake-up, so an event already
  // set returns at once.
  auto ready = [&] {
    if (AsEvent(first)->signalled) which = 0;
    else if (second && AsEvent(second)->signalled) which = 1;
    return which >= 0;
  };
  if (timeoutMs == kWaitForever) g_eventChanged.wait(lock, ready);
  else g_eventChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
  return which;
}

int WaitForAny(const HANDLE* events, int count, DWORD timeoutMs) {
  if (count < 1 || count > kMaxWaitEvents) return -1;
  std::unique_lock lock(g_eventLock);
  int which = -1;
  auto ready = [&] {
    for (int i = 0; i < count && which < 0; ++i)
      if (AsEvent(events[i])->signalled) which = i;
    return which >= 0;
  };
  // wait_for returns the predicate's last value, so false means the time passed with no event set.
  if (timeoutMs == kWaitForever) g_eventChanged.wait(lock, ready);
  else if (!g_eventChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) return kWaitTimedOut;
  return which;
}
