// The endpoints with their owners that the simulated endpoint tables list.
#include "sim/model/simState.h"
#include "sim/model/stateRecords.h"

#include <algorithm>
#include <vector>

namespace sim {

// Keeps at most one owner for each protocol and port: the old row goes before the new one is
// added, and pid 0 just removes it.
DWORD SetOwner(uint32_t protocol, uint16_t port, uint32_t pid) {
  if ((protocol != 6 && protocol != 17) || port == 0) return ERROR_INVALID_PARAMETER;
  Locked s;
  if (!s) return ERROR_NOT_READY;
  uint32_t kept = 0;
  // Compacts in place; `kept` cannot pass i, so no unread row is overwritten.
  for (uint32_t i = 0; i < s->ownerCount && i < kMaxOwners; ++i)
    if (s->owners[i].protocol != protocol || s->owners[i].port != port) s->owners[kept++] = s->owners[i];
  s->ownerCount = kept;
  if (pid != 0) {
    // Reached only when no row was dropped, so a refusal loses nothing.
    if (kept == kMaxOwners) return ERROR_NOT_ENOUGH_MEMORY;
    s->owners[s->ownerCount++] = {protocol, port, pid};
  }
  AppendLog("owner protocol=" + Num(protocol) + " port=" + Num(port) + " pid=" + Num(pid));
  return NO_ERROR;
}

DWORD Owners(std::vector<OwnerRow>* rows) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  rows->assign(s->owners, s->owners + std::min(s->ownerCount, kMaxOwners));
  return NO_ERROR;
}

}  // namespace sim
