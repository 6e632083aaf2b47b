/*
 * Waiting goes through select, and failures come from Winsock's own error state, not errno.
 * ReceiveNow relies on PrepareNonBlockingReceive having run, as its recv would otherwise block.
 */
#include "platform/sockets.h"

int CloseSocket(Socket s) { return closesocket(s) == 0 ? 0 : -1; }

WaitResult WaitReadable(std::span<const Socket> sockets, int timeoutMs) {
  fd_set readable;
  FD_ZERO(&readable);
  for (Socket s : sockets) FD_SET(s, &readable);
  // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
  timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  // Winsock ignores the first argument.
  int ready = select(0, &readable, nullptr, nullptr, &timeout);
  if (ready == SOCKET_ERROR) return WaitResult::kFailed;
  return ready > 0 ? WaitResult::kReadable : WaitResult::kTimedOut;
}

int PrepareNonBlockingReceive(Socket s) {
  u_long nonBlocking = 1;
  return ioctlsocket(s, FIONBIO, &nonBlocking) == 0 ? 0 : -1;
}

int ReceiveNow(Socket s, void* buffer, int size) {
  int n = recv(s, static_cast<char*>(buffer), size, 0);
  if (n != SOCKET_ERROR) return n;
  return WSAGetLastError() == WSAEWOULDBLOCK ? kReceiveWouldBlock : -1;
}
