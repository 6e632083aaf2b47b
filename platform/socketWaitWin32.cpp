#include "platform/socketWait.h"

bool SocketWaiter::Open() {
  wake.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  readiness.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  return wake && readiness;
}

int SocketWaiter::Attach(Socket s) {
  // Also makes the socket non-blocking, which ReceiveNow needs.
  return WSAEventSelect(s, readiness.Get(), FD_READ) == 0 ? 0 : -1;
}

SocketWaitResult SocketWaiter::Wait(Socket s) {
  HANDLE handles[2] = {wake.Get(), readiness.Get()};
  DWORD r = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  if (r == WAIT_OBJECT_0) return SocketWaitResult::kWoken;
  if (r != WAIT_OBJECT_0 + 1) return SocketWaitResult::kFailed;
  // Resets the event: the next receive that finds nothing re-enables FD_READ,
  // so a datagram arriving after it sets the event again.
  WSANETWORKEVENTS events;
  if (WSAEnumNetworkEvents(s, readiness.Get(), &events) != 0) return SocketWaitResult::kFailed;
  return SocketWaitResult::kReadable;
}

void SocketWaiter::Wake() { SetEvent(wake.Get()); }
