#include "ipv6Notice.h"

#include "shellServices.h"
#include "traffic/ipv6Watch.h"

#include <utility>

namespace {

Ipv6Watch g_watch;
// Whether the Internet was open at the last minute tick, and whether it has
// been closed since.
bool g_openAtTick = false;
bool g_closedSinceTick = false;

}  // namespace

void StartIpv6Notice() {
  g_watch = Ipv6Watch{};
  g_openAtTick = false;
  g_closedSinceTick = false;
}

void Ipv6NoticeInternetClosed() { g_closedSinceTick = true; }

bool Ipv6NoticeMinute(bool internetOpen) {
  const bool openBefore = std::exchange(g_openAtTick, internetOpen);
  const bool closedBetween = std::exchange(g_closedSinceTick, false);
  const FilterServices& filter = Services().filter;
  if (!filter.readIpv6) return false;
  Ipv6Reading reading;
  if (!filter.readIpv6(&reading)) reading = Ipv6Reading{};  // no interface: nothing to compare
  reading.open = openBefore && internetOpen && !closedBetween;
  return g_watch.Minute(reading);
}
