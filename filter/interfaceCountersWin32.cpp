#include "filter/interfaceCounters.h"

#include "filter/filterPlatform.h"
#include "filter/packetFilter.h"
#include "filter/routeApi.h"
#include "filter/stdcall.h"

namespace {

using GetIfEntry2Fn = DWORD(WINAPI*)(PMIB_IF_ROW2 row);
using GetIfEntryFn = DWORD(WINAPI*)(PMIB_IFROW row);
static_assert(stdcall::StackBytes(GetIfEntry2Fn{}) == 4 && stdcall::StackBytes(GetIfEntryFn{}) == 4);

// Looked up at every reading (a minute apart, or the popup's refresh): a
// lookup costs less than keeping it in step with the library's binding.
struct Counters {
  GetIfEntry2Fn getIfEntry2 = nullptr;
  GetIfEntryFn getIfEntry = nullptr;
};

Counters Bound() {
  Counters c;
  if (RouteApi.module) {
    FindFunction(RouteApi.module, "GetIfEntry2", c.getIfEntry2);
    FindFunction(RouteApi.module, "GetIfEntry", c.getIfEntry);
  }
  return c;
}

}  // namespace

bool ReadInterfaceUnicast(InterfaceUnicast* reading) {
  const DWORD index = CurrentInterfaceIndex();
  return index != kNoInterface && ReadInterfaceUnicastOf(index, reading);
}

bool ReadInterfaceUnicastOf(DWORD index, InterfaceUnicast* reading) {
  const Counters c = Bound();
  if (c.getIfEntry2) {
    MIB_IF_ROW2 row{};  // the index alone names the interface (a zero LUID)
    row.InterfaceIndex = index;
    if (c.getIfEntry2(&row) != NO_ERROR) return false;
    *reading = {index, row.InUcastPkts, false};
    return true;
  }
  if (c.getIfEntry) {
    MIB_IFROW row{};
    row.dwIndex = index;
    if (c.getIfEntry(&row) != NO_ERROR) return false;
    *reading = {index, row.dwInUcastPkts, true};
    return true;
  }
  return false;
}
