/*
 * Models a filtering engine in a shared mapping with its own mutex: sessions own sublayers and
 * filters, and packets are judged against the filters. OpenEngine takes a session slot, Apply
 * commits a batch of sublayers, deletions and filters for it, and Decide arbitrates a packet at
 * the layers it crosses. Closing a session, the end of its process or a service stop removes
 * objects again. Filters and their address spans are two dense arrays in the same order, each
 * filter naming its spans by start and count, so both have to be changed together.
 */
#include "sim/model/wfpState.h"

#include "platform/addressText.h"
#include "sim/model/sharedFile.h"
#include "sim/model/simState.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim::wfp {
namespace {

constexpr uint32_t kMagic = 0x3250574C;  // "LWP2"
constexpr char kMutexName[] = "LumvexSim.Wfp.Mutex";
constexpr char kMappingName[] = "LumvexSim.Wfp.State";
// Marks a sublayer number in a Change as a position in that change's own list, since its slot is
// not known before the commit: 0x80000001 means the second sublayer being added.
constexpr uint32_t kPending = 0x80000000;
// RPC_X_SS_CONTEXT_MISMATCH: a session handle the service does not know.
constexpr DWORD kContextMismatch = ERROR_INVALID_HANDLE;

// A session. The dynamic flag here is for display; what goes with the session is decided by the
// flag on each filter and sublayer.
struct Engine {
  uint32_t id;  // 0: free slot
  uint32_t ownerPid;
  uint64_t ownerStart;
  uint32_t dynamic;
};

struct SharedState {
  uint32_t magic, layoutSize;
  DWORD legacyAnswer;
  // The service's running or stopped state is not stored as such: StoppedIn derives it from
  // serviceGeneration, which a stop and a start each advance by one. A capacity of 0 means the
  // table's full size.
  uint32_t noWfp, accessDenied, serviceGeneration, capacity;
  uint32_t addDelayMs;
  uint32_t nextEngineId;
  Engine engines[kMaxEngines];
  SubLayer subLayers[kMaxSubLayers];
  uint64_t engineCalls;
  // The used lengths of the two arrays below. They stand before filters so that Initialise zeroes
  // them, which makes the old array contents unreachable.
  uint32_t filterCount, spanCount;
  Filter filters[kMaxFilters];  // in the order they were added
  Span spans[kMaxSpans];        // the filters', in the same order
};

void Initialise(SharedState* s) {
  std::memset(static_cast<void*>(s), 0, offsetof(SharedState, filters));
  s->magic = kMagic;
  s->layoutSize = sizeof *s;
  s->nextEngineId = 1;
}

void PurgeOrphans(SharedState* s);

SharedFile<SharedState> g_file{kMutexName, kStatePath, kMappingName, kMagic, Initialise, PurgeOrphans};

class Locked : public SharedLock<SharedState> {
 public:
  Locked() : SharedLock(g_file) {}
};

std::string Num(uint64_t v) { return std::to_string(v); }
std::string Result(DWORD r) { return " result=" + Num(r); }

// Moves `count` spans from `at` down to the end of the kept ones.
uint32_t KeepSpans(SharedState* s, uint32_t at, uint32_t count, uint32_t& kept) {
  // Source and target may overlap, hence memmove: with kept 2, at 3 and count 4, spans 3 to 6 move
  // to 2 to 5.
  std::memmove(&s->spans[kept], &s->spans[at], count * sizeof(Span));
  const uint32_t to = kept;
  kept += count;
  return to;
}

// Removes the filters for which drop holds, keeping the order of the rest
// and of their spans (which never lie above where they were).
template <class Pred>
uint32_t RemoveFilters(SharedState* s, Pred drop) {
  uint32_t kept = 0, spans = 0;
  for (uint32_t i = 0; i < s->filterCount; ++i) {
    // A copy, because its offsets are rewritten before it goes to its new place, which can be an
    // earlier slot.
    Filter f = s->filters[i];
    if (drop(f)) continue;
    // Remote spans move before local ones, the order in which Apply stored them, so no span still
    // needed is overwritten. With filters of 2, 3 and 1 spans, dropping the first moves the
    // second's spans from 2 to 0 and the third's from 5 to 3, leaving spanCount 4.
    f.remoteAt = KeepSpans(s, f.remoteAt, f.remoteCount, spans);
    f.localAt = KeepSpans(s, f.localAt, f.localCount, spans);
    s->filters[kept++] = f;
  }
  uint32_t removed = s->filterCount - kept;
  s->filterCount = kept;
  s->spanCount = spans;
  return removed;
}

// What the platform does when an engine's handle closes or its process ends.
uint32_t DropDynamicObjects(SharedState* s, uint32_t engineId) {
  // Objects that are not dynamic stay, still carrying the id of the session that is gone.
  uint32_t removed = RemoveFilters(s, [&](const Filter& f) { return f.engineId == engineId && f.dynamic; });
  for (SubLayer& l : s->subLayers)
    if (l.engineId == engineId && l.dynamic) l = SubLayer{};
  return removed;
}

// Runs each time a Locked gets the mutex, so the functions here start from a state without ended
// owners' sessions.
void PurgeOrphans(SharedState* s) {
  for (Engine& e : s->engines) {
    if (e.id == 0 || !ProcessGone(e.ownerPid, e.ownerStart)) continue;
    uint32_t removed = DropDynamicObjects(s, e.id);
    AppendLog("wfp purge engine=" + Num(e.id) + " owner=" + Num(e.ownerPid) + " filters=" + Num(removed));
    e = Engine{};
  }
}

// Indexed by layer number, so the names must keep the layers' order; the assertion checks their
// count alone.
const char* LayerName(uint8_t layer) {
  static const char* const names[] = {"in4",           "out4",           "in6",           "out6",
                                      "transport-in4", "transport-out4", "transport-in6", "transport-out6",
                                      "accept4",       "accept6",        "forward4",      "forward6"};
  static_assert(sizeof names / sizeof names[0] == kLayerCount);
  return layer < kLayerCount ? names[layer] : "?";
}

std::string GuidText(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// An IPv4 address sits in the last four bytes, where FromIpv4 puts it; copying them unchanged
// keeps the network order Dotted expects.
std::string AddressText(const Address& a, bool v6) {
  if (v6) return Ipv6Text(a);
  uint32_t network;
  std::memcpy(&network, &a[12], 4);
  return Dotted(network);
}

// A single port prints as 80, a range as 80-90.
std::string Ports(uint16_t first, uint16_t last) { return Num(first) + (first == last ? "" : "-" + Num(last)); }

// A condition the filter does not set is left out of the line. Whether addresses print as IPv4 or
// IPv6 follows from the layer, and on forwarding layers the remote and local fields are shown as
// source and destination.
std::string FilterText(const SharedState* s, const Filter& f) {
  bool v6 = IsV6(f.layer);
  std::string t =
      "wfpfilter id=" + Num(f.id) + " engine=" + Num(f.engineId) + " layer=" + LayerName(f.layer) + " sublayer=" +
      (f.subLayer == kUniversalSubLayer ? std::string("universal") : GuidText(s->subLayers[f.subLayer].key)) +
      " weight=" + Num(f.weight) + " action=" + (f.action == 1 ? "block" : "permit");
  if (f.hasIndex) t += " interface=" + Num(f.ifIndex);
  if (f.hasSourceIndex) t += " from-interface=" + Num(f.sourceIndex);
  if (f.hasDestinationIndex) t += " to-interface=" + Num(f.destinationIndex);
  if (f.hasProtocol) t += " protocol=" + Num(f.protocol);
  if (f.hasLocalPort) t += " local-port=" + Ports(f.localPortFirst, f.localPortLast);
  if (f.hasRemotePort) t += " remote-port=" + Ports(f.remotePortFirst, f.remotePortLast);
  bool forward = IsForward(f.layer);
  // The spans of a field, comma-separated.
  auto spans = [&](uint32_t at, uint32_t count) {
    std::string text;
    for (uint32_t k = 0; k < count; ++k) {
      const Span& span = s->spans[at + k];
      text += (k ? "," : "") + AddressText(span.first, v6) + "-" + AddressText(span.last, v6);
    }
    return text;
  };
  if (f.hasRemote) t += (forward ? " source=" : " remote=") + spans(f.remoteAt, f.remoteCount);
  if (f.hasLocal) t += (forward ? " destination=" : " local=") + spans(f.localAt, f.localCount);
  if (f.hasFlags) t += " flags=" + Num(f.flagsAllSet);
  if (f.hasAppId) {
    char key[20];
    std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(f.appId));
    t += std::string(" app=") + key;
  }
  if (f.hard) t += " hard";
  return t;
}

bool Stopped(const SharedState* s) { return StoppedIn(s->serviceGeneration); }

// Called with the mutex held.
void ChangeService(SharedState* s) { ++s->serviceGeneration; }

// What the platform's service takes with it when it stops: every session,
// and every object, none of them persistent here.
void StopService(SharedState* s) {
  uint32_t engines = 0;
  for (Engine& e : s->engines) {
    engines += e.id != 0;
    e = Engine{};
  }
  for (SubLayer& l : s->subLayers) l = SubLayer{};
  // Logged before the counts are cleared, so that the line tells how many filters went.
  AppendLog("wfp service stop engines=" + Num(engines) + " filters=" + Num(s->filterCount));
  s->filterCount = 0;
  s->spanCount = 0;
  ChangeService(s);
}

// Id 0 has to be refused first, since a free slot holds 0 and would match it.
bool EngineLives(const SharedState* s, uint32_t id) {
  return id != 0 &&
         std::any_of(std::begin(s->engines), std::end(s->engines), [&](const Engine& e) { return e.id == id; });
}

// The stopped service is tested first because StopService empties the session table, so any id
// would otherwise look merely unknown. After a restart, an id from before the stop gets
// kContextMismatch. The caller holds the mutex; SessionAnswer is the variant that takes it.
DWORD SessionAnswerLocked(const SharedState* s, uint32_t id) {
  if (Stopped(s)) return RPC_S_SERVER_UNAVAILABLE;
  return EngineLives(s, id) ? NO_ERROR : kContextMismatch;
}

// Whether the address is in one of the field's spans: the field's conditions are OR'ed.
bool WithinAny(const SharedState* s, const Address& a, uint32_t at, uint32_t count) {
  return std::any_of(&s->spans[at], &s->spans[at] + count,
                     [&](const Span& span) { return a >= span.first && a <= span.last; });
}

// Every field the filter names matches: the fields are ANDed.
bool Matches(const SharedState* s, const Filter& f, const Packet& p) {
  // A condition the filter does not set restricts nothing, so one with none of these matches
  // whatever packet reaches its layer.
  if (f.hasIndex && f.ifIndex != p.ifIndex) return false;
  if (f.hasSourceIndex && f.sourceIndex != p.sourceIndex) return false;
  if (f.hasDestinationIndex && f.destinationIndex != p.destinationIndex) return false;
  if (f.hasRemote && !WithinAny(s, p.remote, f.remoteAt, f.remoteCount)) return false;
  if (f.hasLocal && !WithinAny(s, p.local, f.localAt, f.localCount)) return false;
  if (f.hasProtocol && p.protocol != f.protocol) return false;
  // A packet of no named protocol has no ports.
  if (f.hasLocalPort && (p.protocol == kNoProtocol || p.localPort < f.localPortFirst || p.localPort > f.localPortLast))
    return false;
  if (f.hasRemotePort &&
      (p.protocol == kNoProtocol || p.remotePort < f.remotePortFirst || p.remotePort > f.remotePortLast))
    return false;
  return true;
}

// The arbitration at one layer.
bool PassesLayer(const SharedState* s, uint8_t layer, const Packet& p) {
  // Per sublayer: the weight and action of the best match so far.
  struct Best {
    // No match yet. The action 0 beside it is not a block, so a sublayer without a matching filter
    // raises no objection.
    int weight = -1;
    uint8_t action = 0;
  };
  // One entry per sublayer slot, and a last one for the universal sublayer, which has no slot.
  std::vector<Best> best(kMaxSubLayers + 1);
  for (uint32_t i = 0; i < s->filterCount; ++i) {
    const Filter& f = s->filters[i];
    if (f.layer != layer || !Matches(s, f, p)) continue;
    Best& b = best[f.subLayer == kUniversalSubLayer ? kMaxSubLayers : f.subLayer];
    // Of equal weights, a block decides.
    if (f.weight > b.weight || (f.weight == b.weight && f.action == 1)) b = Best{f.weight, f.action};
  }
  // Weights compete within a sublayer, but a block that wins in one sublayer is final. A permit of
  // weight 10 beats a block of weight 5 beside it, yet a block of weight 1 winning in another
  // sublayer still stops the packet. Without a match the packet passes.
  return std::none_of(best.begin(), best.end(), [](const Best& b) { return b.action == 1; });
}

// The result is at most kMaxFilters, so Apply, which checks against it, cannot write past the
// filter array.
uint32_t Capacity(const SharedState* s) { return s->capacity && s->capacity < kMaxFilters ? s->capacity : kMaxFilters; }

}  // namespace

DWORD GetModes(Modes* modes) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  modes->legacyAnswer = s->legacyAnswer;
  modes->noWfp = s->noWfp != 0;
  modes->accessDenied = s->accessDenied != 0;
  modes->serviceStopped = Stopped(s.get());
  modes->capacity = s->capacity;
  modes->addDelayMs = s->addDelayMs;
  return NO_ERROR;
}

// The stopped state in modes is not taken over here; SetEngineRunning changes that. Lowering the
// capacity removes no filters and takes effect at the next Apply.
DWORD SetModes(const Modes& modes) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  s->legacyAnswer = modes.legacyAnswer;
  s->noWfp = modes.noWfp;
  s->accessDenied = modes.accessDenied;
  s->capacity = modes.capacity;
  s->addDelayMs = modes.addDelayMs;
  AppendLog("mode legacy=" + Num(modes.legacyAnswer) + " nowfp=" + Num(modes.noWfp) + " denied=" +
            Num(modes.accessDenied) + " capacity=" + Num(modes.capacity) + " slow=" + Num(modes.addDelayMs));
  return NO_ERROR;
}

// Asking for the state the service is already in must do nothing, because another step of the
// generation would switch it over.
DWORD SetEngineRunning(bool running) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  if (!running && !Stopped(s.get())) {
    StopService(s.get());
  } else if (running && Stopped(s.get())) {
    AppendLog("wfp service start");
    ChangeService(s.get());
  }
  return NO_ERROR;
}

DWORD SessionAnswer(uint32_t engineId) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  return SessionAnswerLocked(s.get(), engineId);
}

DWORD OpenEngine(bool dynamic, uint32_t* id) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  // Stands when the loop finds no free slot.
  DWORD r = ERROR_NOT_ENOUGH_MEMORY;
  uint32_t newId = 0;
  if (Stopped(s.get())) {
    r = EPT_S_NOT_REGISTERED;
  } else {
    for (Engine& e : s->engines) {
      if (e.id != 0) continue;
      // Ids count upwards instead of following the slot, so a session that reuses a slot does not
      // inherit the closed one's id.
      newId = s->nextEngineId++;
      e = Engine{newId, GetCurrentProcessId(), ProcessStart(GetCurrentProcess()), dynamic ? 1u : 0u};
      r = NO_ERROR;
      break;
    }
  }
  // The caller's id is written on success alone; the log line shows engine=0 for a failure.
  if (r == NO_ERROR) *id = newId;
  AppendLog("wfp open engine=" + Num(newId) + " dynamic=" + Num(dynamic) + " owner=" + Num(GetCurrentProcessId()) +
            Result(r));
  return r;
}

DWORD CloseEngine(uint32_t id) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  uint32_t removed = 0;
  // The answer when no slot matches. A stopped service has no sessions left, so it gets its own
  // code.
  DWORD r = Stopped(s.get()) ? RPC_S_SERVER_UNAVAILABLE : ERROR_INVALID_HANDLE;
  for (Engine& e : s->engines) {
    // Skipping id 0 keeps the loop from closing free slots, whose id is 0.
    if (e.id != id || id == 0) continue;
    removed = DropDynamicObjects(s.get(), id);
    e = Engine{};
    r = NO_ERROR;
  }
  AppendLog("wfp close engine=" + Num(id) + " filters=" + Num(removed) + Result(r));
  return r;
}

// The index is the slot number that a filter's subLayer field holds. It is left unset when the
// function returns false, which is also the answer when the state cannot be opened.
bool SubLayerExists(const GUID& key, uint32_t* index) {
  Locked s;
  if (!s) return false;
  for (uint32_t i = 0; i < kMaxSubLayers; ++i) {
    if (s->subLayers[i].engineId != 0 && IsEqualGUID(s->subLayers[i].key, key)) {
      *index = i;
      return true;
    }
  }
  return false;
}

// Commits a change whole or not at all. The first half picks sublayer slots, looks up the
// deletions and computes the resulting sizes without touching the objects; the second half
// deletes, then appends. Filters arrive with offsets into the change's own spans and leave with
// offsets into the shared array.
DWORD Apply(uint32_t engineId, const Change& change) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  // A session the service lost changes nothing.
  if (DWORD lost = SessionAnswerLocked(s.get(), engineId); lost != NO_ERROR) {
    // Calls are counted even when the session is lost, as they are for a refused change below.
    s->engineCalls += change.calls;
    AppendLog("wfp commit engine=" + Num(engineId) + Result(lost));
    return lost;
  }
  DWORD r = NO_ERROR;
  // Everything is checked before anything changes.
  std::vector<uint32_t> slots;
  for (const SubLayer& add : *change.subLayers) {
    for (const SubLayer& l : s->subLayers)
      if (l.engineId != 0 && IsEqualGUID(l.key, add.key)) r = FWP_E_ALREADY_EXISTS;
    for (uint32_t i = 0; i < kMaxSubLayers; ++i) {
      // The slots chosen so far are still free in the table, so they are looked up as well;
      // otherwise two new sublayers would get the same one. With slots 0 and 2 free, two additions
      // take 0 and 2.
      if (s->subLayers[i].engineId == 0 && std::find(slots.begin(), slots.end(), i) == slots.end()) {
        slots.push_back(i);
        break;
      }
    }
  }
  // Fewer slots than additions means the table is full.
  if (r == NO_ERROR && slots.size() < change.subLayers->size()) r = FWP_E_TOO_MANY_SUBLAYERS;
  // One pass over the filters, however many go: a binding takes hundreds of
  // thousands with it.
  std::vector<uint64_t> doomed = *change.deletes;
  // Sorted for the binary searches here and in the removal, and so that equal ids lie side by side
  // for the next check.
  std::sort(doomed.begin(), doomed.end());
  // An id named twice fails, since the first deletion would already take the filter.
  if (std::adjacent_find(doomed.begin(), doomed.end()) != doomed.end()) r = FWP_E_FILTER_NOT_FOUND;
  size_t found = 0;
  // 64 bits wide, so that adding many 32-bit counts does not wrap before the comparison with
  // kMaxSpans.
  uint64_t spans = s->spanCount;
  for (uint32_t pos = 0; pos < s->filterCount; ++pos) {
    const Filter& f = s->filters[pos];
    if (!std::binary_search(doomed.begin(), doomed.end(), f.id)) continue;
    ++found;
    spans -= f.remoteCount + f.localCount;
  }
  if (found != doomed.size()) r = FWP_E_FILTER_NOT_FOUND;
  for (const Filter& f : *change.filters) spans += f.remoteCount + f.localCount;
  // The count once the change is done, so deletions make room for additions of the same change:
  // 100 filters with 5 added and 20 deleted give 85.
  uint64_t after = uint64_t{s->filterCount} + change.filters->size() - found;
  if (r == NO_ERROR && (after > Capacity(s.get()) || spans > kMaxSpans)) r = ERROR_NO_SYSTEM_RESOURCES;
  s->engineCalls += change.calls;
  if (r == NO_ERROR) {
    for (size_t i = 0; i < slots.size(); ++i) {
      s->subLayers[slots[i]] = (*change.subLayers)[i];
      // Makes the session the owner and, being nonzero, marks the slot as taken.
      s->subLayers[slots[i]].engineId = engineId;
    }
    // Deleting comes before appending: the limits were checked for the final counts, and the
    // arrays might not hold old and new filters together.
    RemoveFilters(s.get(), [&](const Filter& f) { return std::binary_search(doomed.begin(), doomed.end(), f.id); });
    // Each filter's spans follow the last ones, in the filters' order.
    auto take = [&](uint32_t at, uint32_t count) {
      std::copy_n(change.spans->begin() + at, count, &s->spans[s->spanCount]);
      const uint32_t to = s->spanCount;
      s->spanCount += count;
      return to;
    };
    for (Filter f : *change.filters) {
      // Turns a pending position into the slot picked above: with slots 0 and 2 chosen, kPending |
      // 1 becomes 2. The universal sublayer is recognised first and stays as it is.
      if (f.subLayer != kUniversalSubLayer && (f.subLayer & kPending)) f.subLayer = slots[f.subLayer & ~kPending];
      f.engineId = engineId;
      // Remote spans before local ones, as RemoveFilters relies on when it moves spans down.
      f.remoteAt = take(f.remoteAt, f.remoteCount);
      f.localAt = take(f.localAt, f.localCount);
      s->filters[s->filterCount++] = f;
    }
  }
  // The counts are those asked for, so a refused change logs them too, with its error as the
  // result.
  AppendLog("wfp commit engine=" + Num(engineId) + " sublayers=" + Num(change.subLayers->size()) +
            " added=" + Num(change.filters->size()) + " deleted=" + Num(change.deletes->size()) + Result(r));
  return r;
}

// Writes the high byte first, into bytes 12 to 15, and leaves the rest 0: 0x7F000001 ends in 7F 00
// 00 01.
Address FromIpv4(uint32_t hostOrder) {
  Address a{};
  a[12] = static_cast<uint8_t>(hostOrder >> 24);
  a[13] = static_cast<uint8_t>(hostOrder >> 16);
  a[14] = static_cast<uint8_t>(hostOrder >> 8);
  a[15] = static_cast<uint8_t>(hostOrder);
  return a;
}

DWORD Decide(const Packet& packet, bool* pass) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  // A forwarded packet is judged at the forwarding layer alone.
  if (packet.forwarded) {
    *pass = PassesLayer(s.get(), packet.v6 ? kForwardV6 : kForwardV4, packet);
    return NO_ERROR;
  }
  // Relies on the layers' numbering, where IPv6 lies two above IPv4: an inbound IPv6 packet gives
  // in6, then transport-in6 with kTransport added. Both layers must let it pass.
  uint8_t layer = static_cast<uint8_t>((packet.inbound ? kInV4 : kOutV4) + (packet.v6 ? 2 : 0));
  *pass = PassesLayer(s.get(), layer, packet) && PassesLayer(s.get(), layer + kTransport, packet);
  return NO_ERROR;
}

uint32_t FilterCount() {
  Locked s;
  return s ? s->filterCount : 0;
}

uint64_t EngineCalls() {
  Locked s;
  return s ? s->engineCalls : 0;
}

// For calls that do not go through Apply, which adds its own.
DWORD CountCalls(uint32_t calls) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  s->engineCalls += calls;
  return NO_ERROR;
}

// Builds the id from the full path in lower case, so spellings that differ in case or are relative
// give the same bytes. An empty result means failure.
std::vector<uint8_t> AppIdOf(const wchar_t* fileName) {
  wchar_t full[MAX_PATH * 2];
  DWORD n = GetFullPathNameW(fileName, MAX_PATH * 2, full, nullptr);
  // When the buffer is too small, the call returns the size needed instead of the length written,
  // so a large n is a failure too.
  if (n == 0 || n >= MAX_PATH * 2) return {};
  std::wstring lower(n, L'\0');
  const int size = static_cast<int>(n);
  if (LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, full, size, lower.data(), size) == 0) return {};
  // One character more than the path, left at zero as terminator: a path of 8 characters gives 18
  // bytes.
  std::vector<uint8_t> id((n + 1) * sizeof(wchar_t), 0);
  std::memcpy(id.data(), lower.data(), n * sizeof(wchar_t));
  return id;
}

// Gives a filter a key of fixed size in place of the id's bytes. The terminator is hashed like
// other bytes, so ids to be compared must both include it.
uint64_t AppIdKey(const uint8_t* data, size_t size) {
  uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
  return h;
}

bool ReceivePermitted(uint64_t appId, bool rawEndpoint) {
  Locked s;
  if (!s) return false;
  const uint32_t flags = rawEndpoint ? 0x00000010u : 0u;  // FWP_CONDITION_FLAG_IS_RAW_ENDPOINT
  for (uint32_t i = 0; i < s->filterCount; ++i) {
    const Filter& f = s->filters[i];
    // Looks for a hard permit for this program that no interface, address, protocol or port
    // narrows, as such a filter would cover part of the traffic. Required flags must all be
    // present: flagsAllSet 0x10 fits a raw endpoint and no other.
    if (f.layer == kRecvAcceptV4 && f.action == 2 && f.hard && f.hasAppId && f.appId == appId && !f.hasIndex &&
        !f.hasRemote && !f.hasLocal && !f.hasProtocol && !f.hasLocalPort && !f.hasRemotePort &&
        (!f.hasFlags || (flags & f.flagsAllSet) == f.flagsAllSet))
      return true;
  }
  return false;
}

DWORD FormatState(std::string* text) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  std::string t = Stopped(s.get()) ? "service=stopped\n" : "";
  uint32_t engines = 0;
  for (const Engine& e : s->engines) engines += e.id != 0;
  t += "engines=" + Num(engines) + "\n";
  t += "wfpfilters=" + Num(s->filterCount) + "\n";
  for (const Engine& e : s->engines)
    if (e.id != 0) t += "engine=" + Num(e.id) + " owner=" + Num(e.ownerPid) + " dynamic=" + Num(e.dynamic) + "\n";
  for (const SubLayer& l : s->subLayers)
    if (l.engineId != 0)
      t += "sublayer=" + GuidText(l.key) + " engine=" + Num(l.engineId) + " weight=" + Num(l.weight) + "\n";
  for (uint32_t i = 0; i < s->filterCount; ++i) t += FilterText(s.get(), s->filters[i]) + "\n";
  *text = std::move(t);
  return NO_ERROR;
}

DWORD Reset() {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  // The generations go on: a session of an earlier one stays unknown.
  uint32_t generation = s->serviceGeneration;
  Initialise(s.get());
  s->serviceGeneration = generation;
  // The kept generation may be that of a stopped service; one more step leaves it running after
  // the reset.
  if (Stopped(s.get())) ChangeService(s.get());
  return NO_ERROR;
}

}  // namespace sim::wfp
