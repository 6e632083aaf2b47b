#include "traffic/countCheck.h"

#include <utility>

namespace {

// What came in between two readings; nothing when they do not compare: another
// interface, or a 64-bit counter that went back (the adapter was reset).
std::optional<std::uint64_t> ReceivedBetween(const InterfaceOctets& before, const InterfaceOctets& after) {
  if (before.index != after.index || before.wraps32 != after.wraps32) return std::nullopt;
  // A minute cannot bring 4 GB on the links that have only the 32-bit counter:
  // it wrapped once at most.
  if (after.wraps32) return (after.octets - before.octets) & 0xFFFFFFFFu;
  if (after.octets < before.octets) return std::nullopt;
  return after.octets - before.octets;
}

// A few minutes of any real line stay far below 2^64 / 100 bytes.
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

CountCheck::Bytes CountCheck::WindowSum() const {
  Bytes sum;
  for (unsigned i = 0; i < filled; ++i) {
    sum.counted += intervals[i].counted;
    sum.received += intervals[i].received;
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
  if (!received || now.counted < before->counted) {
    // Nothing to compare with: this reading starts a new window.
    filled = 0;
    next = 0;
    return std::nullopt;
  }
  intervals[next] = {now.counted - before->counted, *received};
  next = (next + 1) % kWindowMinutes;
  if (filled < kWindowMinutes) ++filled;
  if (filled < kWindowMinutes) return std::nullopt;

  const Bytes sum = WindowSum();
  if (sum.received < kFloorBytes) return std::nullopt;
  if (!Short(sum.counted, sum.received)) {
    told = false;  // a healthy window ends the episode
    return std::nullopt;
  }
  if (told) return std::nullopt;
  told = true;
  return Percent(sum.counted, sum.received);
}

std::optional<unsigned> CountCheck::Share(const CountReading& now) const {
  if (!last || !now.received) return std::nullopt;
  const std::optional<std::uint64_t> received = ReceivedBetween(*last->received, *now.received);
  if (!received || now.counted < last->counted) return std::nullopt;
  Bytes sum = WindowSum();
  sum.counted += now.counted - last->counted;
  sum.received += *received;
  if (sum.received == 0) return std::nullopt;
  return Percent(sum.counted, sum.received);
}
