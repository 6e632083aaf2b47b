// A wait for the data of a few sockets that another thread can end at once:
// the listener sleeps in it with no time-out, and publish, withdraw and stop
// wake it. Windows: the sockets' readiness as one event (WSAEventSelect on
// each) and a wake event, waited for together. Natively: poll on the sockets
// and an eventfd.
#pragma once

#include "platform/sockets.h"

#ifdef _WIN32
#include "platform/winHandles.h"
#else
#include "platform/uniqueHandle.h"

namespace descriptors {
struct CloseDescriptor {
  using Handle = int;
  static Handle None() { return -1; }
  static void Close(Handle fd);
};
}  // namespace descriptors
using UniqueDescriptor = UniqueHandle<descriptors::CloseDescriptor>;
#endif

enum class SocketWaitResult { kReadable, kWoken, kFailed };

class SocketWaiter {
 public:
  // False when the platform gave no wake-up object; the waiter is then unusable.
  bool Open();
  // Readies s for Wait and for ReceiveNow (non-blocking on Windows); each
  // socket a wait names is attached once. 0 on success.
  int Attach(Socket s);
  // Until one of the attached `sockets` (at most kMaxSockets) has data, Wake
  // is called, or the wait fails. A socket is readable again for it only
  // once a receive on it has found nothing queued.
  SocketWaitResult Wait(std::span<const Socket> sockets);
  static constexpr size_t kMaxSockets = 4;
  // From any thread; a wake-up given while nobody waits ends the next wait.
  void Wake();

 private:
#ifdef _WIN32
  UniqueKernelHandle wake;       // auto-reset
  UniqueKernelHandle readiness;  // FD_READ of every attached socket
#else
  UniqueDescriptor wake;  // eventfd
#endif
};
