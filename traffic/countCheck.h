// The counts checked against the interface's own receive counter. Like is
// compared with like: the datagrams the listener counted (unicast IP to this
// host) with the unicast packets the interface received, so that broadcast,
// multicast, non-IP frames and link framing, which the interface counts and
// the listener rightly does not, cannot pull the share down
// (docs/decisions/count-check.md). On a healthy line the share lies near
// 100 %. Something that hides packets from the receive-all socket (the
// firewall, missing rights, another filter) shows as a share far below that;
// so do the packets the filter drops while the Internet is closed, which the
// interface receives all the same. Readings come once a minute; when, over
// the last five minutes, all of them with the Internet open, the interface
// received at least 1,000 unicast packets and less than 80 % of them were
// counted, the check says so once for that episode: it says so again only
// after a full window with a healthy share. Portable.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The interface's unicast receive counter as the system gives it.
struct InterfaceUnicast {
  std::uint32_t index = 0;    // the interface
  std::uint64_t packets = 0;  // unicast packets received (InUcastPkts)
  bool wraps32 = false;       // a 32-bit counter (GetIfEntry before Vista), which wraps
  // Where IPv6 follows another interface than IPv4: that one, whose counter
  // `packets` includes (0: IPv6 is on `index`, or has no interface).
  std::uint32_t index6 = 0;
};

struct CountReading {
  std::uint64_t datagrams = 0;  // the listener's counted datagrams, paid and free together
  // The Internet was open all the time since the previous reading: the filter
  // dropped nothing the interface received.
  bool open = true;
  std::optional<InterfaceUnicast> received;  // nothing: no interface, or its counter could not be read
};

class CountCheck {
 public:
  static constexpr unsigned kWindowMinutes = 5;
  static constexpr std::uint64_t kFloorPackets = 1000;
  static constexpr unsigned kLowPercent = 80;

  // The minute tick's reading. Returns the counted share of the window, per
  // cent, when the user is to be told now that it fell short; else nothing.
  std::optional<unsigned> Minute(const CountReading& now);
  // For the popup: the share counted from the window's oldest reading up to
  // `now`, per cent (rounded down), whether the Internet was open or not;
  // nothing while the interface received nothing in that time or no earlier
  // reading compares with `now`.
  std::optional<unsigned> Share(const CountReading& now) const;

 private:
  struct Interval {
    std::uint64_t counted = 0;
    std::uint64_t received = 0;
    bool open = true;
  };
  void Restart();
  Interval WindowSum() const;  // open: every minute of the window was

  std::array<Interval, kWindowMinutes> intervals{};  // a ring of the last minutes
  unsigned filled = 0;
  unsigned next = 0;
  std::optional<CountReading> last;  // the previous minute's reading, with an interface
  bool told = false;                 // the shortfall of this episode has been told
};
