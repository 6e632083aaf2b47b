#include "countWatch.h"

#include <utility>

#include "shellServices.h"
#include "texts/texts.h"
#include "traffic/countCheck.h"

namespace {

CountCheck g_check;
// Whether the Internet was open at the last minute tick, and whether it has
// been closed since.
bool g_openAtTick = false;
bool g_closedSinceTick = false;

CountReading ReadNow() {
  const FilterServices& filter = Services().filter;
  CountReading reading;
  if (!filter.readCountedDatagrams || !filter.readInterfaceUnicast) return reading;
  // The listener's counter first: datagrams it counts meanwhile the interface
  // has already received, so the share never errs upwards.
  reading.datagrams = filter.readCountedDatagrams();
  InterfaceUnicast unicast;
  if (filter.readInterfaceUnicast(&unicast)) reading.received = unicast;
  return reading;
}

}  // namespace

void StartCountWatch() {
  g_check = CountCheck{};
  g_openAtTick = false;
  g_closedSinceTick = false;
}

void CountWatchInternetClosed() { g_closedSinceTick = true; }

std::optional<std::string> CountWatchMinute(bool internetOpen) {
  CountReading reading = ReadNow();
  // Both taken at every tick, whatever the other says.
  const bool openBefore = std::exchange(g_openAtTick, internetOpen);
  const bool closedBetween = std::exchange(g_closedSinceTick, false);
  reading.open = openBefore && internetOpen && !closedBetween;
  const std::optional<unsigned> share = g_check.Minute(reading);
  if (!share) return std::nullopt;
  return texts::kShortfallBefore + std::to_string(*share) + texts::kShortfallAfter;
}

std::optional<unsigned> CountedShareNow() { return g_check.Share(ReadNow()); }
