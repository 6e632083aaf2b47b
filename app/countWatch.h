// The counts' check against the interface's own unicast counter in the
// running program (traffic/countCheck.h): a reading of the listener's
// datagram counter and of the interface's on every minute tick, and the
// share counted for the popup's refresh. It reads only: the shell's
// controller shows what it found. User-interface thread only.
#pragma once

#include <optional>
#include <string>

// At the shell's start: earlier readings are forgotten.
void StartCountWatch();
// Whenever the filter closes the Internet, if only for a moment: the packets
// it drops meanwhile reach the interface and not the listener.
void CountWatchInternetClosed();
// The minute tick, with the Internet open now or not: the balloon's text
// when the counts fell short, else nothing.
std::optional<std::string> CountWatchMinute(bool internetOpen);
// The share counted so far in the window, per cent; nothing while unknown.
std::optional<unsigned> CountedShareNow();
