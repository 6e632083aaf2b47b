// An in-memory stand-in for the socket shim (platform/sockets.h and
// platform/socketWait.h), linked into the listener's benchmark in place of
// the system's sockets: a receive copies the next of a socket's datagrams,
// so what is timed is the receiving loop itself, not the system's receive.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/sockets.h"

namespace memorySockets {

// A socket whose queue cycles through `datagrams`; nothing is queued until fed.
Socket Make(std::vector<std::vector<unsigned char>> datagrams);
// Queues `count` more datagrams on s and wakes whoever waits for it.
void Feed(Socket s, uint64_t count);
// For a loop of the benchmark's own: until s has a datagram queued or
// `stop` is set (Feed and Interrupt wake it).
void WaitFor(Socket s, const std::atomic<bool>& stop);
void Interrupt();

}  // namespace memorySockets
