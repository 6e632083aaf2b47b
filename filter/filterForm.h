// The one interface of the filter's two forms: IP Helper's legacy packet
// filter (filter/legacy/) and the Windows Filtering Platform (filter/wfp/).
// A filter drops every packet of the network interface it is bound to except
// those of its pass ranges and the link's own (README, "Closed keeps the
// link"), what the host forwards by the interface included, and while
// pass-all is on it drops nothing; unbound it filters nothing. The set-up,
// the gate and the route monitor drive either form through this table alone.
// Results are the platform's codes, 0 when done; the user sees a failure's
// code in words (filter/filterFailure.h).
#pragma once

#include "platform/ipv6Address.h"
#include "platform/winTypes.h"

#include <cstdint>
#include <vector>

// An IPv4 range as a range file writes it: the address as written (host bits
// and all: the legacy filter carries it so) and its mask, network byte order.
struct PassRangeV4 {
  std::uint32_t addr;
  std::uint32_t mask;
};

// An IPv6 range: the address as written and its prefix length, 0 to 128.
struct PassRangeV6 {
  Ipv6Address addr;
  unsigned prefixLength;
};

// The ranges whose traffic passes, both directions, one list per address
// family; a form takes them all at once, so that it can batch or join them.
struct PassRanges {
  std::vector<PassRangeV4> v4;
  std::vector<PassRangeV6> v6;  // a form that filters IPv4 only leaves these out
};

// A filter that a form made; null: none.
using FilterHandle = void*;

// The address families a filter binds one by one, each to the interface
// that carries its own route.
enum class IpFamily : unsigned { kV4 = 0, kV6 = 1 };

struct FilterForm {
  // Binds the form's functions of the system; false, and nothing held, when
  // the system lacks the form.
  bool (*load)();
  void (*release)();                    // once its last filter is gone
  DWORD (*create)(FilterHandle* made);  // `made` is written only on success
  // One family at a time, one interface per family; a family's binding
  // leaves the other's as it is.
  DWORD (*bind)(FilterHandle filter, IpFamily family, DWORD interfaceIndex);
  DWORD (*unbind)(FilterHandle filter, IpFamily family);  // harmless when not bound
  // Once per filter: the ranges, and with them what the link needs.
  DWORD (*setPassRanges)(FilterHandle filter, const PassRanges& ranges);
  // After that: `ranges` in place of `old` (what the filter was given last),
  // never letting through more than either or less than both meanwhile. A
  // failure leaves `old` on the filter.
  DWORD (*replacePassRanges)(FilterHandle filter, const PassRanges& old, const PassRanges& ranges);
  DWORD (*setPassAll)(FilterHandle filter, bool on);
  void (*destroy)(FilterHandle filter);  // with everything on it
  // Whether it filters IPv6 at all: a form that does not is never bound
  // for it.
  bool filtersV6 = false;

  // The service the form's filters live in, where it can stop while the
  // program runs and take every filter with it (WFP's filtering engine); all
  // five are null in a form without one. Watching calls `changed` on a thread
  // of the form's whenever the service stops (false) or runs again (true),
  // from `running`, the state the caller last saw, on; 0 when it watches.
  // Unwatching returns once no call of `changed` runs or will.
  DWORD (*watchService)(void (*changed)(bool running), bool running) = nullptr;
  void (*unwatchService)() = nullptr;
  bool (*serviceRuns)() = nullptr;  // true where the form cannot tell
  // Whether a call's result says that the service took the filter: the filter
  // and everything on it are gone.
  bool (*lostWithService)(DWORD code) = nullptr;
  // One cheap call on the filter that changes nothing: 0 while the service
  // keeps it, or where the form cannot ask. Null: the form cannot ask.
  DWORD (*probe)(FilterHandle filter) = nullptr;
};
