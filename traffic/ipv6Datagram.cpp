#include "traffic/ipv6Datagram.h"

#include <cstring>

bool StartsWithIpv6Header(const unsigned char* data, size_t n) {
  if (n < kIpv6HeaderSize || (data[0] >> 4) != 6) return false;
  // A zero payload length stands for a jumbogram's, whose length only its
  // option tells, unless the header is all there is.
  const size_t payload = (static_cast<size_t>(data[4]) << 8) | data[5];
  return payload == 0 ? n == kIpv6HeaderSize : payload + kIpv6HeaderSize == n;
}

bool ReadIpv6Datagram(const unsigned char* data, size_t n, const ReceivedAddresses& addresses, Ipv6Datagram* out) {
  *out = Ipv6Datagram{};
  if (StartsWithIpv6Header(data, n)) {
    out->length = n;
    std::memcpy(out->source.data(), data + 8, 16);
    std::memcpy(out->destination.data(), data + 24, 16);
    out->haveDestination = true;
    return true;
  }
  if (!addresses.haveSource) return false;
  // The payload alone: the header that came with it on the wire counts too.
  out->length = n + kIpv6HeaderSize;
  out->source = addresses.source;
  out->haveDestination = addresses.haveDestination;
  out->destination = addresses.destination;
  return true;
}
