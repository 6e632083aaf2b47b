#include "ipv6Notice.h"

#include "shellServices.h"
#include "traffic/ipv6Watch.h"

namespace {

Ipv6Watch g_watch;

}  // namespace

void StartIpv6Notice() { g_watch = Ipv6Watch{}; }

bool Ipv6NoticeMinute() {
  const FilterServices& filter = Services().filter;
  if (!filter.readIpv6) return false;
  Ipv6Reading reading;
  if (!filter.readIpv6(&reading)) reading = Ipv6Reading{};  // no interface: nothing to compare
  return g_watch.Minute(reading);
}
