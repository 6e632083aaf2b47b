#include "platform/sockets.h"

#ifdef _WIN32

int CloseSocket(Socket s) { return closesocket(s) == 0 ? 0 : -1; }

WaitResult WaitReadable(Socket s, int timeoutMs) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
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

#else

#include <cerrno>
#include <poll.h>
#include <unistd.h>

int CloseSocket(Socket s) { return close(s) == 0 ? 0 : -1; }

WaitResult WaitReadable(Socket s, int timeoutMs) {
  pollfd p{s, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return WaitResult::kFailed;
  if (ready == 0) return WaitResult::kTimedOut;
  // An error or hang-up also ends the wait; the receive then reports it.
  return WaitResult::kReadable;
}

int PrepareNonBlockingReceive(Socket) { return 0; }

int ReceiveNow(Socket s, void* buffer, int size) {
  ssize_t n;
  do {
    n = recv(s, buffer, static_cast<size_t>(size), MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n >= 0) return static_cast<int>(n);
  if (errno == EAGAIN || errno == EWOULDBLOCK) return kReceiveWouldBlock;
  return -1;
}

#endif
