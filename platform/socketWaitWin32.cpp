#include "platform/socketWait.h"

bool SocketWaiter::Open() {
  wake.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  readiness.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  return wake && readiness;
}

int SocketWaiter::Attach(Socket s) {
  // Also makes the socket non-blocking, which ReceiveNow needs. Sockets share
  // the one event: any of them with data sets it.
  return WSAEventSelect(s, readiness.Get(), FD_READ) == 0 ? 0 : -1;
}

SocketWaitResult SocketWaiter::Wait(std::span<const Socket> sockets) {
  if (sockets.size() > kMaxSockets) return SocketWaitResult::kFailed;
  HANDLE handles[2] = {wake.Get(), readiness.Get()};
  DWORD r = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  if (r == WAIT_OBJECT_0) return SocketWaitResult::kWoken;
  if (r != WAIT_OBJECT_0 + 1) return SocketWaitResult::kFailed;
  // Resets the event and each socket's record: the next receive on a socket
  // that finds nothing re-enables its FD_READ, so a datagram arriving after
  // it sets the event again. The caller tries every socket before it waits
  // again, so a datagram that came before the reset is not left behind.
  for (Socket s : sockets) {
    WSANETWORKEVENTS events;
    if (WSAEnumNetworkEvents(s, readiness.Get(), &events) != 0) return SocketWaitResult::kFailed;
  }
  return SocketWaitResult::kReadable;
}

void SocketWaiter::Wake() { SetEvent(wake.Get()); }
