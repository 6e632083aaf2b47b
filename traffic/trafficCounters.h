// The session's received bytes, counted by the listener thread. Apart from the
// listener's header so that readers (the popup) need not see the socket layer.
#pragma once

#include <atomic>
#include <cstdint>

struct TrafficCounters {
  std::atomic<uint64_t> paid{0};
  std::atomic<uint64_t> free{0};
};

// Only the listener adds; readers use Traffic.paid.load() and Traffic.free.load().
extern TrafficCounters Traffic;
