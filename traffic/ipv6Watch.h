// Whether IPv6 arrives and goes uncounted. How Windows hands IPv6 to a
// receive-all socket is left open by its documentation; should the program
// read it wrongly, IPv6 would go uncounted without a word. The system's own
// IPv6 statistics tell whether IPv6 datagrams arrive: when, for five minutes
// on an interface with a global IPv6 address, they arrived in number and the
// listener counted none, the watch says so, once. While the Internet is
// closed the filter drops datagrams that the statistics count and no socket
// sees, so only minutes the Internet was open all through are compared.
// Readings come once a minute. Portable.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

struct Ipv6Reading {
  bool globalAddress = false;            // the followed interface has an IPv6 address beyond its link
  std::optional<std::uint32_t> arrived;  // IPv6 datagrams the system received (it wraps); nothing: unreadable
  std::uint64_t counted = 0;             // IPv6 datagrams the listener counted
  bool open = true;                      // the Internet was open all the time since the previous reading
};

class Ipv6Watch {
 public:
  static constexpr unsigned kWindowMinutes = 5;
  // More than the router adverts, neighbour discovery and group queries an
  // idle IPv6 link brings in five minutes, which count nothing.
  static constexpr std::uint64_t kFloorDatagrams = 100;

  // The minute tick's reading; true when the user is to be told now.
  bool Minute(const Ipv6Reading& now);

 private:
  std::array<std::uint64_t, kWindowMinutes> arrivals{};  // a ring of the last minutes
  unsigned filled = 0;
  unsigned next = 0;
  std::optional<Ipv6Reading> last;
  bool told = false;
};
