#include "traffic/countCheck.h"

#include <utility>

namespace {

// What came in between two readings; nothing when they do not compare: another
// interface, or a 64-bit counter that went back (the adapter was reset).
std::optional<std::uint64_t> ReceivedBetween(const InterfaceUnicast& before, const InterfaceUnicast& after) {
  if (before.index != after.index || before.index6 != after.index6 || before.wraps32 != after.wraps32)
    return std::nullopt;
  // A minute cannot bring 4 G packets: the 32-bit counter wrapped once at most.
  if (after.wraps32) return (after.packets - before.packets) & 0xFFFFFFFFu;
  if (after.packets < before.packets) return std::nullopt;
  return after.packets - before.packets;
}

// A few minutes of any real line stay far below 2^64 / 100 packets.
unsigned Percent(std::uint64_t counted, std::uint64_t received) {
  return static_cast<unsigned>(counted * 100 / received);
}

bool Short(std::uint64_t counted, std::uint64_t received) { return counted * 100 < received * CountCheck::kLowPercent; }

}  // namespace

void CountCheck::Restart() {
  filled = 0;
  next = 0;
  last.reset();
}

CountCheck::Interval CountCheck::WindowSum() const {
  Interval sum;
  for (unsigned i = 0; i < filled; ++i) {
    sum.counted += intervals[i].counted;
    sum.received += intervals[i].received;
    sum.open = sum.open && intervals[i].open;
  }
  return sum;
}

std::optional<unsigned> CountCheck::Minute(const CountReading& now) {
  if (!now.received) {
    Restart();
    return std::nullopt;
  }
  const std::optional<CountReading> before = std::exchange(last, now);
  if (!before) return std::nullopt;
  const std::optional<std::uint64_t> received = ReceivedBetween(*before->received, *now.received);
  if (!received || now.datagrams < before->datagrams) {
    // Nothing to compare with: this reading starts a new window.
    filled = 0;
    next = 0;
    return std::nullopt;
  }
  intervals[next] = {now.datagrams - before->datagrams, *received, now.open};
  next = (next + 1) % kWindowMinutes;
  if (filled < kWindowMinutes) ++filled;
  if (filled < kWindowMinutes) return std::nullopt;

  const Interval sum = WindowSum();
  if (sum.received < kFloorPackets) return std::nullopt;
  if (!Short(sum.counted, sum.received)) {
    told = false;  // a healthy window ends the episode, the Internet open or not
    return std::nullopt;
  }
  // While closed the filter drops what the interface has received: a short
  // share says nothing then, and the episode neither starts nor ends.
  if (told || !sum.open) return std::nullopt;
  told = true;
  return Percent(sum.counted, sum.received);
}

std::optional<unsigned> CountCheck::Share(const CountReading& now) const {
  if (!last || !now.received) return std::nullopt;
  const std::optional<std::uint64_t> received = ReceivedBetween(*last->received, *now.received);
  if (!received || now.datagrams < last->datagrams) return std::nullopt;
  Interval sum = WindowSum();
  sum.counted += now.datagrams - last->datagrams;
  sum.received += *received;
  if (sum.received == 0) return std::nullopt;
  return Percent(sum.counted, sum.received);
}
