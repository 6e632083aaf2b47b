// A wait for one socket's data that another thread can end at once: the
// listener sleeps in it with no time-out, and publish, withdraw and stop wake
// it. Windows: the socket's readiness as an event (WSAEventSelect) and a wake
// event, waited for together. Natively: poll on the socket and an eventfd.
#pragma once

#include "platform/sockets.h"

#ifdef _WIN32
#include "platform/winHandles.h"
#else
#include "platform/uniqueHandle.h"

namespace handlePolicy {
struct CloseDescriptor {
  using Handle = int;
  static Handle None() { return -1; }
  static void Close(Handle fd);
};
}  // namespace handlePolicy
using UniqueDescriptor = UniqueHandle<handlePolicy::CloseDescriptor>;
#endif

enum class SocketWaitResult { kReadable, kWoken, kFailed };

class SocketWaiter {
 public:
  // False when the platform gave no wake-up object; the waiter is then unusable.
  bool Open();
  // Readies s for Wait and for ReceiveNow (non-blocking on Windows). 0 on success.
  int Attach(Socket s);
  // Until the attached socket s has data, Wake is called, or the wait fails.
  SocketWaitResult Wait(Socket s);
  // From any thread; a wake-up given while nobody waits ends the next wait.
  void Wake();

 private:
#ifdef _WIN32
  UniqueKernelHandle wake;       // auto-reset
  UniqueKernelHandle readiness;  // the attached socket's FD_READ
#else
  UniqueDescriptor wake;  // eventfd
#endif
};
