#include "countWatch.h"

#include "shellServices.h"
#include "texts/texts.h"
#include "traffic/countCheck.h"

namespace {

CountCheck g_check;

CountReading ReadNow() {
  const FilterServices& filter = Services().filter;
  CountReading reading;
  if (!filter.readTraffic || !filter.readInterfaceOctets) return reading;
  // The listener's counters first: bytes it counts meanwhile the interface
  // has already received, so the share never errs upwards.
  const DayBytes counted = filter.readTraffic();
  reading.counted = counted.paid + counted.free;
  InterfaceOctets octets;
  if (filter.readInterfaceOctets(&octets)) reading.received = octets;
  return reading;
}

}  // namespace

void StartCountWatch() { g_check = CountCheck{}; }

std::optional<std::string> CountWatchMinute() {
  const std::optional<unsigned> share = g_check.Minute(ReadNow());
  if (!share) return std::nullopt;
  return texts::kShortfallBefore + std::to_string(*share) + texts::kShortfallAfter;
}

std::optional<unsigned> CountedShareNow() { return g_check.Share(ReadNow()); }
