#include "filter/interfaceCounters.h"

#include "filter/filterPlatform.h"
#include "filter/packetFilter.h"
#include "filter/routeApi.h"
#include "filter/stdcall.h"

#include <cstdint>
#include <utility>

namespace {

using GetIfEntry2Fn = DWORD(WINAPI*)(PMIB_IF_ROW2 row);
using GetIfEntryFn = DWORD(WINAPI*)(PMIB_IFROW row);
static_assert(stdcall::StackBytes(GetIfEntry2Fn{}) == 4 && stdcall::StackBytes(GetIfEntryFn{}) == 4);

// Looked up at every reading (a minute apart, or the popup's refresh): a
// lookup costs less than keeping it in step with the library's binding.
// NOLINTBEGIN(readability-identifier-naming): the functions bear the platform's names
struct CounterFunctions {
  GetIfEntry2Fn GetIfEntry2 = nullptr;
  GetIfEntryFn GetIfEntry = nullptr;
};
// NOLINTEND(readability-identifier-naming)

CounterFunctions Bound() {
  CounterFunctions c;
  if (RouteApi.module) {
    LUMVEX_BIND(RouteApi.module, c, GetIfEntry2);
    LUMVEX_BIND(RouteApi.module, c, GetIfEntry);
  }
  return c;
}

// Both families' interfaces where they differ (index6 kNoInterface where
// they do not): their counters added up.
bool ReadUnicast(DWORD index, DWORD index6, InterfaceUnicast* reading) {
  const CounterFunctions c = Bound();
  if (c.GetIfEntry2) {
    std::uint64_t packets = 0;
    for (DWORD i : {index, index6}) {
      if (i == kNoInterface) continue;
      MIB_IF_ROW2 row{};  // the index alone names the interface (a zero LUID)
      row.InterfaceIndex = i;
      if (c.GetIfEntry2(&row) != NO_ERROR) return false;
      packets += row.InUcastPkts;
    }
    *reading = {index, packets, false, index6 == kNoInterface ? 0 : index6};
    return true;
  }
  // Two 32-bit counters do not add up to one that wraps as one: no reading.
  if (c.GetIfEntry && index6 == kNoInterface) {
    MIB_IFROW row{};
    row.dwIndex = index;
    if (c.GetIfEntry(&row) != NO_ERROR) return false;
    *reading = {index, row.dwInUcastPkts, true};
    return true;
  }
  return false;
}

}  // namespace

bool ReadInterfaceUnicast(InterfaceUnicast* reading) {
  // The listener counts both families: where they follow two interfaces,
  // both interfaces' counters are added up, and a reading compares only with
  // one of the same two. IPv6 alone on its interface: that one.
  DWORD index = CurrentInterfaceIndex();
  DWORD index6 = CurrentInterfaceIndexV6();
  if (index == kNoInterface) std::swap(index, index6);
  if (index == kNoInterface) return false;
  if (index6 == index) index6 = kNoInterface;
  return ReadUnicast(index, index6, reading);
}

bool ReadInterfaceUnicastOf(DWORD index, InterfaceUnicast* reading) {
  return index != kNoInterface && ReadUnicast(index, kNoInterface, reading);
}
