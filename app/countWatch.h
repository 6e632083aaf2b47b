// The counts' check against the interface's own receive counter in the
// running program (traffic/countCheck.h): a reading of the listener's
// counters and of the interface's on every minute tick, and the share
// counted for the popup's refresh. It reads only: the shell's controller
// shows what it found. User-interface thread only.
#pragma once

#include <optional>
#include <string>

// At the shell's start: earlier readings are forgotten.
void StartCountWatch();
// The minute tick: the balloon's text when the counts fell short, else nothing.
std::optional<std::string> CountWatchMinute();
// The share counted so far in the window, per cent; nothing while unknown.
std::optional<unsigned> CountedShareNow();
