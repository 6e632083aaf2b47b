// What the usage subsystem calls outside itself: the listener's counters, the
// wait for paid bytes and where the paid bytes came from (message boxes go
// through platform/messageBox.h). The shell hands its own in at the start
// (StartUsage), a test its fakes; usage includes nothing of the shell's.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "traffic/dayBytes.h"
#include "usage/paidBreakdown.h"

struct UsageServices {
  // The session's received bytes, paid and free; without it, none.
  DayBytes (*readTraffic)() = nullptr;
  // Asks the main window to be woken by the next paid bytes; false when paid
  // bytes came in since the counter read `lookedPaid`. Without it the looks
  // run every second.
  bool (*sleepUntilPaidTraffic)(HWND mainWindow, std::uint64_t lookedPaid) = nullptr;
  // Where the listener's paid bytes came from; without it nothing is broken down.
  PaidSourcesFeed paidSources;
};
