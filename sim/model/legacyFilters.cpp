// The legacy filter form's model: filter interfaces, their filters, and the
// decision a packet meets on the interface they are bound to.
#include "sim/model/simState.h"
#include "sim/model/stateRecords.h"

#include <fltdefs.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace sim {
namespace {

// A low bound of 0 accepts any port. Otherwise the range is inclusive, and max() turns a high
// bound below the low one into a single port: 80 with high 0 matches just 80, while 1000 with high
// 2000 matches 1000 through 2000.
bool PortMatches(uint16_t port, uint16_t low, uint16_t high) {
  return low == 0 || (port >= low && port <= std::max(low, high));
}

// Looks at the protocol and ports alone; Decide compares the addresses. Protocol 0 in a filter
// matches any packet, and its port fields are then not read.
bool ProtocolMatches(const FilterContent& c, int protocol, uint16_t srcPort, uint16_t dstPort) {
  if (c.protocol == 0) return true;
  if (static_cast<int>(c.protocol) != protocol) return false;
  if (protocol == 6 || protocol == 17)
    return PortMatches(srcPort, c.srcPort, c.srcPortHigh) && PortMatches(dstPort, c.dstPort, c.dstPortHigh);
  // The wildcard here is 0xFF rather than 0 as for ports, because 0 is a real ICMP type and code:
  // an echo reply is type 0.
  if (protocol == 1)  // ICMP: the type and the code in the two ports
    return (c.srcPort == 0xFF || c.srcPort == srcPort) && (c.dstPort == 0xFF || c.dstPort == dstPort);
  return true;
}

// The result points into the shared state, so it may be used only while the caller still holds its
// Locked. Id 0 marks a free slot and is refused first; without that, a lookup of 0 would hand out
// an empty record.
InterfaceRecord* FindInterface(SharedState* s, uint32_t id) {
  if (id == 0) return nullptr;
  for (auto& i : s->interfaces)
    if (i.id == id) return &i;
  return nullptr;
}

// Ports need no look, since ProtocolMatches returns before reading them when the protocol is 0.
// Only FormatState asks this; Decide goes by the ordinary match.
bool IsPassAll(const FilterContent& c) {
  return c.srcAddr == 0 && c.srcMask == 0 && c.dstAddr == 0 && c.dstMask == 0 && c.protocol == 0;
}

}  // namespace

// Closes the gap by moving the later records down one, so the order is kept: with 5 filters,
// removing position 1 moves 3 records. The caller holds the mutex and passes a position below
// filterCount, or the unsigned length would wrap. Positions above the removed one shift, so a
// caller removing several must go from the highest down.
void RemoveFilterAt(SharedState* s, uint32_t pos) {
  std::memmove(&s->filters[pos], &s->filters[pos + 1], (s->filterCount - pos - 1) * sizeof(FilterRecord));
  --s->filterCount;
}

// Gives 0 both for an empty table and for a state that cannot be opened.
uint32_t FilterCount() {
  Locked s;
  return s ? s->filterCount : 0;
}

// Takes the first free slot. The result starts as ERROR_NOT_ENOUGH_MEMORY and stays so when the
// loop finds none; *id is written on success alone.
DWORD CreateInterface(uint32_t inAction, uint32_t outAction, uint32_t* id) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  DWORD r = ERROR_NOT_ENOUGH_MEMORY;
  uint32_t newId = 0;
  if ((inAction != kActionPass && inAction != kActionDrop) || (outAction != kActionPass && outAction != kActionDrop)) {
    r = ERROR_INVALID_PARAMETER;
  } else {
    for (auto& i : s->interfaces) {
      if (i.id != 0) continue;
      newId = s->nextInterfaceId++;
      // When the counter wraps round it skips 0, which would make the new record look like a free
      // slot.
      if (s->nextInterfaceId == 0) s->nextInterfaceId = 1;
      // Windows reuses process ids, so the id alone would not name the creator for good; the value
      // of ProcessStart is stored beside it.
      i = InterfaceRecord{newId, inAction, outAction, 0, 0, GetCurrentProcessId(), ProcessStart(GetCurrentProcess())};
      r = NO_ERROR;
      break;
    }
  }
  if (r == NO_ERROR) *id = newId;
  // Refused requests are logged too, with interface=0 because no id was given out.
  AppendLog("create interface=" + Num(newId) + " in=" + ActionName(inAction) + " out=" + ActionName(outAction) +
            Result(r));
  return r;
}

// Takes the interface's filters along, so that none is left naming an id that is gone. Clearing
// the record sets its id to 0, which frees the slot.
DWORD DeleteInterface(uint32_t id) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  DWORD r = PFERROR_NO_PF_INTERFACE;
  if (InterfaceRecord* i = FindInterface(s.get(), id)) {
    // Goes from the end down: each removal pulls later records forward, and an upward loop would
    // step over the one that slides into the gap.
    for (uint32_t pos = s->filterCount; pos-- > 0;)
      if (s->filters[pos].interfaceId == id) RemoveFilterAt(s.get(), pos);
    *i = InterfaceRecord{};
    r = NO_ERROR;
  }
  AppendLog("delete interface=" + Num(id) + Result(r));
  return r;
}

// The index is stored as given, without a check against the current route.
DWORD BindInterfaceToIndex(uint32_t id, uint32_t index) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  DWORD r = PFERROR_NO_PF_INTERFACE;
  if (InterfaceRecord* i = FindInterface(s.get(), id)) {
    // A bound interface must be unbound first; a caller that forgets shows here.
    if (i->bound) {
      r = ERROR_INVALID_PARAMETER;
    } else {
      i->bound = 1;
      i->boundIndex = index;
      r = NO_ERROR;
    }
  }
  AppendLog("bind interface=" + Num(id) + " index=" + Num(index) + Result(r));
  return r;
}

// Turns the address into an interface index and stores only that, so a later change of the route
// does not move the binding. An address that is neither loopback nor on the present IPv4 route is
// refused with the same error as an interface already bound.
DWORD BindInterfaceToAddress(uint32_t id, uint32_t addr) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  DWORD r = PFERROR_NO_PF_INTERFACE;
  if (InterfaceRecord* i = FindInterface(s.get(), id)) {
    bool found = false;
    uint32_t index = 0;
    if (addr == kLoopbackAddr) {
      found = true;
      index = kLoopbackIndex;
    }
    for (uint32_t k = 0; s->routePresent && k < s->routeAddrCount && !found; ++k) {
      if (s->routeAddrs[k] == addr) {
        found = true;
        index = s->routeIndex;
      }
    }
    if (i->bound || !found) {
      r = ERROR_INVALID_PARAMETER;
    } else {
      i->bound = 1;
      i->boundIndex = index;
      r = NO_ERROR;
    }
  }
  AppendLog("bindaddress interface=" + Num(id) + " address=" + Dotted(addr) + Result(r));
  return r;
}

// Succeeds on an interface that was not bound as well. Its filters stay in the table, but Decide
// passes over it until it is bound again.
DWORD UnbindInterface(uint32_t id) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  DWORD r = PFERROR_NO_PF_INTERFACE;
  if (InterfaceRecord* i = FindInterface(s.get(), id)) {
    i->bound = 0;
    i->boundIndex = 0;
    r = NO_ERROR;
  }
  AppendLog("unbind interface=" + Num(id) + Result(r));
  return r;
}

// Adds all filters or none, as every check comes before the first append. Equal filters are not
// merged: each gets its own record and handle. A non-null `handles` needs room for in.size() +
// out.size() entries.
DWORD AddFilters(uint32_t id, const std::vector<FilterContent>& in, const std::vector<FilterContent>& out,
                 uint32_t* handles) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  DWORD r = NO_ERROR;
  if (!FindInterface(s.get(), id)) r = PFERROR_NO_PF_INTERFACE;
  else if (in.empty() && out.empty()) r = PFERROR_NO_FILTERS_GIVEN;
  else if (in.size() + out.size() > kMaxFilters - s->filterCount) r = ERROR_NOT_ENOUGH_MEMORY;
  if (r == NO_ERROR) {
    uint32_t n = 0;
    // n runs on across both loops, so the handles follow the order in, then out: two inbound
    // filters and one outbound fill handles[0] to handles[2], the outbound one last.
    auto append = [&](const FilterContent& c, uint32_t dir) {
      uint32_t handle = s->nextFilterHandle++;
      if (s->nextFilterHandle == 0) s->nextFilterHandle = 1;
      s->filters[s->filterCount++] = FilterRecord{id, dir, handle, c};
      if (handles) handles[n] = handle;
      ++n;
    };
    for (const auto& c : in) append(c, kIn);
    for (const auto& c : out) append(c, kOut);
  }
  AppendLog("add interface=" + Num(id) + FiltersText(in, out) + Result(r));
  return r;
}

// Finds filters by interface, direction and content, not by handle.
DWORD RemoveFilters(uint32_t id, const std::vector<FilterContent>& in, const std::vector<FilterContent>& out) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  DWORD r = NO_ERROR;
  if (!FindInterface(s.get(), id)) {
    r = PFERROR_NO_PF_INTERFACE;
  } else if (in.empty() && out.empty()) {
    r = PFERROR_NO_FILTERS_GIVEN;
  } else {
    // Pick one distinct equal entry per descriptor first, so that a request
    // naming a filter that is not there removes nothing.
    std::vector<uint32_t> picked;
    // The search in `picked` keeps one record from serving two descriptors: a request naming the
    // same filter twice succeeds only if the table holds it twice.
    auto pick = [&](const FilterContent& c, uint32_t dir) {
      for (uint32_t pos = 0; pos < s->filterCount; ++pos) {
        const FilterRecord& f = s->filters[pos];
        if (f.interfaceId == id && f.direction == dir && f.content == c &&
            std::find(picked.begin(), picked.end(), pos) == picked.end()) {
          picked.push_back(pos);
          return true;
        }
      }
      return false;
    };
    bool all = true;
    for (const auto& c : in) all = all && pick(c, kIn);
    for (const auto& c : out) all = all && pick(c, kOut);
    if (!all) {
      r = ERROR_NOT_FOUND;
    } else {
      // Sorting through reverse iterators puts the highest position first. With 2 and 5 picked,
      // removing 2 first would move the other to 4 and the second removal would hit the wrong
      // record.
      std::sort(picked.rbegin(), picked.rend());
      for (uint32_t pos : picked) RemoveFilterAt(s.get(), pos);
    }
  }
  AppendLog("remove interface=" + Num(id) + FiltersText(in, out) + Result(r));
  return r;
}

DWORD FormatState(std::string* text) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  std::string t = "route=" + (s->routePresent ? Num(s->routeIndex) : std::string("none")) + "\n";
  if (s->route6Index) t += "route6=" + Num(s->route6Index) + "\n";
  uint32_t count = 0;
  for (const auto& i : s->interfaces) count += i.id != 0;
  t += "interfaces=" + Num(count) + "\n";
  // Interfaces in the order they were created.
  std::vector<const InterfaceRecord*> order;
  for (const auto& i : s->interfaces)
    if (i.id != 0) order.push_back(&i);
  // Freed slots are reused, so the array order may put a newer interface before an older one; the
  // ids tell them apart.
  std::sort(order.begin(), order.end(), [](auto a, auto b) { return a->id < b->id; });
  for (const InterfaceRecord* i : order) {
    t += "interface=" + Num(i->id) + " bound=" + (i->bound ? Num(i->boundIndex) : "none") +
         " in=" + ActionName(i->inAction) + " out=" + ActionName(i->outAction) + "\n";
    bool passIn = false, passOut = false;
    for (uint32_t pos = 0; pos < s->filterCount; ++pos) {
      const FilterRecord& f = s->filters[pos];
      if (f.interfaceId != i->id) continue;
      t += std::string("filter ") + (f.direction == kIn ? "in " : "out ") + FilterText(f.content) + "\n";
      // Picks the flag for the filter's direction. passall=1 needs a pass-all filter in both
      // directions.
      if (IsPassAll(f.content)) (f.direction == kIn ? passIn : passOut) = true;
    }
    t += std::string("passall=") + (passIn && passOut ? "1" : "0") + "\n";
  }
  *text = std::move(t);
  return NO_ERROR;
}

// Starts from pass, and any bound interface on ifIndex can turn that into a drop. When the state
// cannot be opened, *pass is left as it was.
DWORD Decide(bool inbound, uint32_t src, uint32_t dst, uint32_t ifIndex, bool* pass, int protocol, uint16_t srcPort,
             uint16_t dstPort) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  *pass = true;
  uint32_t direction = inbound ? kIn : kOut;
  for (const auto& i : s->interfaces) {
    if (i.id == 0 || !i.bound || i.boundIndex != ifIndex) continue;
    // Filters are exceptions to a default of drop; where the default for this direction is pass,
    // they are not consulted.
    if ((inbound ? i.inAction : i.outAction) == kActionPass) continue;
    bool matched = false;
    for (uint32_t pos = 0; pos < s->filterCount && !matched; ++pos) {
      const FilterRecord& f = s->filters[pos];
      const FilterContent& c = f.content;
      matched = f.interfaceId == i.id && f.direction == direction && (src & c.srcMask) == (c.srcAddr & c.srcMask) &&
                (dst & c.dstMask) == (c.dstAddr & c.dstMask) && ProtocolMatches(c, protocol, srcPort, dstPort);
    }
    // Nothing sets this back to true, so a packet must satisfy every dropping interface bound to
    // the index.
    if (!matched) *pass = false;
  }
  return NO_ERROR;
}

}  // namespace sim
