/*
 * Keeps traffic counters per link and one firewall setting in a state shared between processes,
 * guarded by a named mutex. Deliver adds traffic to a link's record and Read hands the totals
 * back; HiddenFrom combines the firewall setting with the packet-filter permits to decide whether
 * a process sees traffic. Code that touches the state does so through a Locked object, which must
 * be tested before use because the state may be unavailable.
 */
#include "sim/linkState.h"

#include "platform/winHandles.h"
#include "sim/sharedFile.h"
#include "sim/simState.h"
#include "sim/wfpState.h"

#include <cstring>

namespace sim::link {
namespace {

constexpr uint32_t kMagic = 0x314B4C4C;  // "LLK1"
constexpr char kMutexName[] = "LumvexSim.Link.Mutex";
constexpr char kMappingName[] = "LumvexSim.Link.State";

// A zero used field marks a free slot, so clearing the memory frees them all. Slots are not
// released one by one; only Initialise empties them.
struct LinkRecord {
  uint32_t used;
  uint32_t index;
  uint64_t octets, frames;
};

// Several processes map this, so it holds plain fixed-width fields and no pointers.
struct SharedState {
  uint32_t magic, layoutSize;
  uint32_t firewall;
  LinkRecord links[kMaxLinks];
};

void Initialise(SharedState* s) {
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  s->magic = kMagic;
  s->layoutSize = sizeof *s;
}

void KeepAll(SharedState*) {}  // counters outlive the processes that fed them

SharedFile<SharedState> g_file{kMutexName, kStatePath, kMappingName, kMagic, Initialise, KeepAll};

class Locked : public SharedLock<SharedState> {
 public:
  Locked() : SharedLock(g_file) {}
};

// The value comes from shared memory, so one outside the table gives "?" instead of reading past
// its end.
const char* FirewallName(uint32_t f) {
  static const char* const names[] = {"allow", "block", "block-all"};
  return f < 3 ? names[f] : "?";
}

// The image of a process by its full path; empty when it cannot be read.
std::wstring ImagePath(uint32_t pid) {
  UniqueKernelHandle p(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!p) return {};
  wchar_t path[MAX_PATH * 2];
  // Counted in characters, not bytes. On success the call replaces it with the path's length
  // without the terminator.
  DWORD size = sizeof path / sizeof path[0];
  if (!QueryFullProcessImageNameW(p.Get(), 0, path, &size)) return {};
  return std::wstring(path, size);
}

}  // namespace

DWORD SetFirewall(Firewall firewall) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  s->firewall = static_cast<uint32_t>(firewall);
  // Logged while the lock is still held, so log lines follow the order of the changes.
  AppendLog(std::string("firewall ") + FirewallName(s->firewall));
  return NO_ERROR;
}

// Falls back to kAllow when the state is unavailable or holds a value beyond kBlockAll.
Firewall GetFirewall() {
  Locked s;
  if (!s || s->firewall > static_cast<uint32_t>(Firewall::kBlockAll)) return Firewall::kAllow;
  return static_cast<Firewall>(s->firewall);
}

DWORD Deliver(uint32_t index, uint64_t frames, uint64_t ipBytes) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  LinkRecord* free = nullptr;
  // The whole table is searched before a free slot is used, since the link's record may lie behind
  // it; taking the first gap at once could give one link two records.
  for (LinkRecord& l : s->links) {
    if (l.used && l.index == index) {
      // Octets include framing: 10 frames with 5000 IP bytes add 5000 + 10 * kFraming.
      l.octets += ipBytes + frames * kFraming;
      l.frames += frames;
      return NO_ERROR;
    }
    if (!l.used && !free) free = &l;
  }
  if (!free) return ERROR_NOT_ENOUGH_MEMORY;
  *free = LinkRecord{1, index, ipBytes + frames * kFraming, frames};
  return NO_ERROR;
}

// False means either no state or no traffic yet for this link; counters is then left alone.
bool Read(uint32_t index, Counters* counters) {
  Locked s;
  if (!s) return false;
  for (const LinkRecord& l : s->links) {
    if (!l.used || l.index != index) continue;
    *counters = Counters{l.octets, l.frames};
    return true;
  }
  return false;
}

bool HiddenFrom(uint32_t pid) {
  switch (GetFirewall()) {
    case Firewall::kAllow: return false;
    case Firewall::kBlockAll: return true;
    case Firewall::kBlock: break;
  }
  // Reached only for kBlock, with the lock already released by GetFirewall. A process whose image
  // cannot be read counts as hidden.
  const std::wstring image = ImagePath(pid);
  // The receivers are receive-all sockets: raw ones.
  return image.empty() || !wfp::ReceivePermitted(wfp::AppIdKey(wfp::AppIdOf(image.c_str())), true);
}

DWORD FormatState(std::string* text) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  std::string t = std::string("firewall=") + FirewallName(s->firewall) + "\n";
  for (const LinkRecord& l : s->links)
    if (l.used)
      t += "link index=" + std::to_string(l.index) + " octets=" + std::to_string(l.octets) +
           " frames=" + std::to_string(l.frames) + "\n";
  *text = std::move(t);
  return NO_ERROR;
}

DWORD Reset() {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  // Clears the firewall setting along with the counters.
  Initialise(s.get());
  return NO_ERROR;
}

}  // namespace sim::link
