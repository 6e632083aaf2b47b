// The session's received bytes, and datagrams, counted by the listener thread. Apart from the
// listener's header so that readers (the popup) need not see the socket layer.
#pragma once

#include <atomic>
#include <cstdint>

struct TrafficCounters {
  std::atomic<uint64_t> paid{0};
  std::atomic<uint64_t> free{0};
  std::atomic<uint64_t> datagrams{0};  // counted, paid and free: for the check against the interface
  // IPv6 datagrams counted (free or paid): the IPv6 watch's evidence that
  // IPv6 is read at all.
  std::atomic<uint64_t> v6Datagrams{0};
};

// Only the listener adds, a batch of datagrams at a time and all it has
// counted before it waits for more; readers use Traffic.paid.load() and
// Traffic.free.load().
extern TrafficCounters Traffic;

// Lets a reader sleep while no paid bytes come in. Once armed, the next paid
// datagram the listener counts disarms the watch and calls `wake` on the
// listener thread, once. Arming and then reading Traffic.paid again cannot
// miss a datagram: either the read sees its bytes or the datagram finds the
// watch armed.
void ArmPaidWatch(void (*wake)());
// True when the watch was still armed; false when the wake function has been
// (or is being) called for it.
bool DisarmPaidWatch();
