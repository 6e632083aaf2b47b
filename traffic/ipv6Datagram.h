// How the listener reads what an IPv6 receive-all socket hands it. Windows
// documents that an IPv6 raw socket gets no IPv6 header, yet receive-all
// sockets have been seen to get it: both are read. A datagram that begins
// with its own header is read from it; any other was delivered without one,
// and its addresses come from the receive.
#pragma once

#include "platform/ipv6Address.h"
#include "platform/sockets.h"

#include <cstddef>
#include <cstdint>

inline constexpr size_t kIpv6HeaderSize = 40;

struct Ipv6Datagram {
  uint64_t length = 0;  // counted bytes, the header included
  Ipv6Address source{};
  // Where the destination is not known (no IPV6_PKTINFO), the datagram is
  // taken as sent to this host.
  bool haveDestination = false;
  Ipv6Address destination{};
};

// Whether `data` starts with an IPv6 header that spans exactly the n bytes: a
// zero payload length (a jumbogram's) only when the header is all there is.
bool StartsWithIpv6Header(const unsigned char* data, size_t n);

// False when the datagram cannot be read: it has no header of its own and
// the receive told no IPv6 source.
bool ReadIpv6Datagram(const unsigned char* data, size_t n, const ReceivedAddresses& addresses, Ipv6Datagram* out);
