/*
 * Sleeps in a single poll over an eventfd and the caller's sockets, so a write to the eventfd from
 * another thread ends the wait. Open has to succeed first; the eventfd is the only state kept
 * between calls, and the sockets are named anew for each wait.
 */
#include "platform/socketWait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

void descriptors::CloseDescriptor::Close(int fd) { close(fd); }

bool SocketWaiter::Open() {
  wake.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  return static_cast<bool>(wake);
}

int SocketWaiter::Attach(Socket) { return 0; }

SocketWaitResult SocketWaiter::Wait(std::span<const Socket> sockets) {
  if (sockets.size() > kMaxSockets) return SocketWaitResult::kFailed;
  std::array<pollfd, kMaxSockets + 1> fds{};
  // Slot 0 is the eventfd, so socket i sits at i + 1: two sockets make three entries.
  fds[0] = pollfd{wake.Get(), POLLIN, 0};
  for (size_t i = 0; i < sockets.size(); ++i) fds[i + 1] = pollfd{sockets[i], POLLIN, 0};
  int ready;
  do {
    ready = poll(fds.data(), static_cast<nfds_t>(sockets.size() + 1), -1);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return SocketWaitResult::kFailed;
  // Tested before the sockets: when both are ready the wake-up is reported, and the data stays
  // queued for the next wait.
  if (fds[0].revents & POLLIN) {
    uint64_t count;
    ssize_t ignored = read(wake.Get(), &count, sizeof count);  // clears every wake-up given so far
    (void)ignored;
    return SocketWaitResult::kWoken;
  }
  // An error or hang-up also ends the wait; the receive then reports it.
  return SocketWaitResult::kReadable;
}

void SocketWaiter::Wake() {
  uint64_t one = 1;
  ssize_t ignored = write(wake.Get(), &one, sizeof one);
  (void)ignored;
}
