#include "platform/socketWait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

void handlePolicy::CloseDescriptor::Close(int fd) { close(fd); }

bool SocketWaiter::Open() {
  wake.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  return static_cast<bool>(wake);
}

int SocketWaiter::Attach(Socket) { return 0; }

SocketWaitResult SocketWaiter::Wait(Socket s) {
  pollfd fds[2] = {{wake.Get(), POLLIN, 0}, {s, POLLIN, 0}};
  int ready;
  do {
    ready = poll(fds, 2, -1);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return SocketWaitResult::kFailed;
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
