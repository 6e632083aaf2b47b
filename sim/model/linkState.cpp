/*
 * Keeps receive counters by interface index, together with the firewall and dropped-datagram
 * modes, in one shared record that is reached through a Locked. A feeder tallies frames into a
 * Counters of its own with CountFrame, which needs no lock, then hands the batch to Deliver; Read
 * copies the running total out. HiddenFrom joins the firewall mode with the receive permit found
 * for the process's image. When the state cannot be opened, the setters report an error and the
 * mode getters fall back to the zero mode.
 */
#include "sim/model/linkState.h"

#include "platform/winHandles.h"
#include "sim/model/sharedFile.h"
#include "sim/model/simState.h"
#include "sim/model/wfpState.h"

#include <cstring>

namespace sim::link {
namespace {

constexpr uint32_t kMagic = 0x334B4C4C;  // "LLK3": dropped 0 is hidden
constexpr char kMutexName[] = "LumvexSim.Link.Mutex";
constexpr char kMappingName[] = "LumvexSim.Link.State";

// `used` marks the slot as taken, so that index 0 needs no special meaning.
struct LinkRecord {
  uint32_t used;
  uint32_t index;
  Counters counters;
};

// All-zero contents after the magic and size are the fresh state: firewall allow, dropped hidden,
// every link slot free.
struct SharedState {
  uint32_t magic, layoutSize;
  uint32_t firewall;
  uint32_t dropped;
  LinkRecord links[kMaxLinks];
};

// A field added to Counters must be added here too: Deliver copies the first batch whole, but
// later ones go through this sum.
void Add(Counters* to, const Counters& c) {
  to->octets += c.octets;
  to->unicast += c.unicast;
  to->unicastOctets += c.unicastOctets;
  to->broadcast += c.broadcast;
  to->broadcastOctets += c.broadcastOctets;
  to->multicast += c.multicast;
  to->multicastOctets += c.multicastOctets;
}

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

const char* FirewallName(uint32_t f) {
  static const char* const names[] = {"allow", "block", "block-all"};
  return f < 3 ? names[f] : "?";
}

const char* DroppedName(uint32_t d) {
  static const char* const names[] = {"hidden", "reach"};
  return d < 2 ? names[d] : "?";
}

// The image of a process by its full path; empty when it cannot be read.
std::wstring ImagePath(uint32_t pid) {
  UniqueKernelHandle p(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!p) return {};
  wchar_t path[MAX_PATH * 2];
  // Goes in as the buffer's capacity in characters and comes back as the path's length without the
  // terminator.
  DWORD size = sizeof path / sizeof path[0];
  if (!QueryFullProcessImageNameW(p.Get(), 0, path, &size)) return {};
  return std::wstring(path, size);
}

}  // namespace

DWORD SetFirewall(Firewall firewall) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  s->firewall = static_cast<uint32_t>(firewall);
  AppendLog(std::string("firewall ") + FirewallName(s->firewall));
  return NO_ERROR;
}

Firewall GetFirewall() {
  Locked s;
  if (!s || s->firewall > static_cast<uint32_t>(Firewall::kBlockAll)) return Firewall::kAllow;
  return static_cast<Firewall>(s->firewall);
}

DWORD SetDropped(Dropped dropped) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  s->dropped = static_cast<uint32_t>(dropped);
  AppendLog(std::string("dropped ") + DroppedName(s->dropped));
  return NO_ERROR;
}

Dropped GetDropped() {
  Locked s;
  if (!s || s->dropped > static_cast<uint32_t>(Dropped::kReach)) return Dropped::kHidden;
  return static_cast<Dropped>(s->dropped);
}

// Adds the framed size to the total and to the kind's own octets. A 28-byte ARP message is padded
// to 46, so it counts 14 + 46 + 4 = 64.
void CountFrame(Counters* counters, Cast cast, uint64_t payload) {
  const uint64_t bytes = FrameBytes(payload);
  counters->octets += bytes;
  switch (cast) {
    case Cast::kUnicast:
      ++counters->unicast;
      counters->unicastOctets += bytes;
      break;
    case Cast::kBroadcast:
      ++counters->broadcast;
      counters->broadcastOctets += bytes;
      break;
    case Cast::kMulticast:
      ++counters->multicast;
      counters->multicastOctets += bytes;
      break;
  }
}

// `arrived` is a batch to add, not a running total.
DWORD Deliver(uint32_t index, const Counters& arrived) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  LinkRecord* free = nullptr;
  for (LinkRecord& l : s->links) {
    if (l.used && l.index == index) {
      Add(&l.counters, arrived);
      return NO_ERROR;
    }
    // The free slot is only remembered here, since the index may still turn up in a later slot and
    // must not get a second record.
    if (!l.used && !free) free = &l;
  }
  if (!free) return ERROR_NOT_ENOUGH_MEMORY;
  *free = LinkRecord{1, index, arrived};
  return NO_ERROR;
}

bool Read(uint32_t index, Counters* counters) {
  Locked s;
  if (!s) return false;
  for (const LinkRecord& l : s->links) {
    if (!l.used || l.index != index) continue;
    *counters = l.counters;
    return true;
  }
  return false;
}

// GetFirewall lets go of the link mutex before the image and permit are looked up. A process whose
// image cannot be read counts as hidden under kBlock.
bool HiddenFrom(uint32_t pid) {
  switch (GetFirewall()) {
    case Firewall::kAllow: return false;
    case Firewall::kBlockAll: return true;
    case Firewall::kBlock: break;
  }
  const std::wstring image = ImagePath(pid);
  // The receivers are receive-all sockets: raw ones.
  return image.empty() || !wfp::ReceivePermitted(wfp::AppIdKey(wfp::AppIdOf(image.c_str())), true);
}

DWORD FormatState(std::string* text) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  std::string t = std::string("firewall=") + FirewallName(s->firewall) + "\n";
  t += std::string("dropped=") + DroppedName(s->dropped) + "\n";
  for (const LinkRecord& l : s->links) {
    if (!l.used) continue;
    const Counters& c = l.counters;
    t += "link index=" + std::to_string(l.index) + " octets=" + std::to_string(c.octets) +
         " unicast=" + std::to_string(c.unicast) + " broadcast=" + std::to_string(c.broadcast) +
         " multicast=" + std::to_string(c.multicast) + "\n";
  }
  *text = std::move(t);
  return NO_ERROR;
}

// Clears the firewall and dropped modes along with the counters.
DWORD Reset() {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  Initialise(s.get());
  return NO_ERROR;
}

}  // namespace sim::link
