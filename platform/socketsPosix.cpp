/*
 * Waiting uses poll and receiving uses recv, both repeated when a signal interrupts them, so
 * callers do not see EINTR as a failure.
 */
#include "platform/sockets.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include <array>

int CloseSocket(Socket s) { return close(s) == 0 ? 0 : -1; }

WaitResult WaitReadable(std::span<const Socket> sockets, int timeoutMs) {
  std::array<pollfd, 4> p{};
  if (sockets.size() > p.size()) return WaitResult::kFailed;
  for (size_t i = 0; i < sockets.size(); ++i) p[i] = pollfd{sockets[i], POLLIN, 0};
  int ready;
  do {
    ready = poll(p.data(), static_cast<nfds_t>(sockets.size()), timeoutMs);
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
    // MSG_DONTWAIT applies to this call alone, which is why the socket needs no preparation.
    n = recv(s, buffer, static_cast<size_t>(size), MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  // A result of 0 counts as success: it is what an empty datagram gives.
  if (n >= 0) return static_cast<int>(n);
  if (errno == EAGAIN || errno == EWOULDBLOCK) return kReceiveWouldBlock;
  return -1;
}
