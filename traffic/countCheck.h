// The counts checked against the interface's own receive counter. The
// listener counts the IP bytes of the datagrams it receives; the interface
// counts every frame it receives, link framing included, so on a healthy line
// the counted share lies a little below 100 %. Something that hides packets
// from the receive-all socket (the firewall, missing rights, another filter)
// shows as a share far below that. Readings come once a minute; when, over
// the last five minutes, the interface received at least 1 MB and less than
// 80 % of it was counted, the check says so once for that episode: it says
// so again only after a full window with a healthy share. Portable.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The interface's receive counter as the system gives it.
struct InterfaceOctets {
  std::uint32_t index = 0;   // the interface
  std::uint64_t octets = 0;  // received, link framing included
  bool wraps32 = false;      // a 32-bit counter (GetIfEntry before Vista), which wraps
};

struct CountReading {
  std::uint64_t counted = 0;                // the listener's paid and free bytes together
  std::optional<InterfaceOctets> received;  // nothing: no interface, or its counter could not be read
};

class CountCheck {
 public:
  static constexpr unsigned kWindowMinutes = 5;
  static constexpr std::uint64_t kFloorBytes = 1024 * 1024;
  static constexpr unsigned kLowPercent = 80;

  // The minute tick's reading. Returns the counted share of the window, per
  // cent, when the user is to be told now that it fell short; else nothing.
  std::optional<unsigned> Minute(const CountReading& now);
  // For the popup: the share counted from the window's oldest reading up to
  // `now`, per cent (rounded down); nothing while the interface received
  // nothing in that time or no earlier reading compares with `now`.
  std::optional<unsigned> Share(const CountReading& now) const;

 private:
  struct Bytes {
    std::uint64_t counted = 0;
    std::uint64_t received = 0;
  };
  void Restart();
  Bytes WindowSum() const;

  std::array<Bytes, kWindowMinutes> intervals{};  // a ring of the last minutes
  unsigned filled = 0;
  unsigned next = 0;
  std::optional<CountReading> last;  // the previous minute's reading, with an interface
  bool told = false;                 // the shortfall of this episode has been told
};
