#include "traffic/ipv6Watch.h"

bool Ipv6Watch::Minute(const Ipv6Reading& now) {
  const std::optional<Ipv6Reading> before = last;
  last = now;
  // A minute counts only between two readings of an interface with a global
  // address with the Internet open all through, and only while nothing is
  // counted: one counted datagram shows that IPv6 is read.
  const bool comparable =
      before && before->arrived && now.arrived && before->globalAddress && now.globalAddress && now.open;
  if (!comparable || now.counted != before->counted) {
    filled = next = 0;
    return false;
  }
  arrivals[next] = static_cast<std::uint32_t>(*now.arrived - *before->arrived);  // across a wrap too
  next = (next + 1) % kWindowMinutes;
  if (filled < kWindowMinutes) ++filled;
  if (told || filled < kWindowMinutes) return false;
  std::uint64_t sum = 0;
  for (std::uint64_t a : arrivals) sum += a;
  if (sum < kFloorDatagrams) return false;
  told = true;
  return true;
}
