#include "filter/interfaceCounters.h"

#include "filter/filterPlatform.h"
#include "filter/packetFilter.h"
#include "filter/routeApi.h"
#include "filter/stdcall.h"

namespace {

using GetIfEntry2Fn = DWORD(WINAPI*)(PMIB_IF_ROW2 row);
using GetIfEntryFn = DWORD(WINAPI*)(PMIB_IFROW row);
static_assert(stdcall::StackBytes(GetIfEntry2Fn{}) == 4 && stdcall::StackBytes(GetIfEntryFn{}) == 4);

// Looked up again whenever IP Helper was bound anew.
struct Counters {
  HMODULE module = nullptr;
  GetIfEntry2Fn getIfEntry2 = nullptr;
  GetIfEntryFn getIfEntry = nullptr;
};
Counters g_counters;

const Counters& Bound() {
  if (g_counters.module != RouteApi.module) {
    g_counters = Counters{RouteApi.module};
    if (RouteApi.module) {
      FindFunction(RouteApi.module, "GetIfEntry2", g_counters.getIfEntry2);
      FindFunction(RouteApi.module, "GetIfEntry", g_counters.getIfEntry);
    }
  }
  return g_counters;
}

}  // namespace

bool ReadInterfaceOctets(InterfaceOctets* reading) {
  const DWORD index = CurrentInterfaceIndex();
  if (index == kNoInterface) return false;
  const Counters& c = Bound();
  if (c.getIfEntry2) {
    MIB_IF_ROW2 row{};  // the index alone names the interface (a zero LUID)
    row.InterfaceIndex = index;
    if (c.getIfEntry2(&row) != NO_ERROR) return false;
    *reading = {index, row.InOctets, false};
    return true;
  }
  if (c.getIfEntry) {
    MIB_IFROW row{};
    row.dwIndex = index;
    if (c.getIfEntry(&row) != NO_ERROR) return false;
    *reading = {index, row.dwInOctets, true};
    return true;
  }
  return false;
}
