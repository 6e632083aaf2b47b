// Test helpers for the listener: a connected pair of datagram sockets
// (socketpair natively, loopback UDP under Windows) and crafted IPv4 and
// IPv6 packets.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/ipv6Address.h"
#include "platform/sockets.h"

#ifndef _WIN32
#include <unistd.h>
#endif

// a.b.c.d in network byte order.
inline uint32_t Ip(unsigned a, unsigned b, unsigned c, unsigned d) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                                  static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

inline sockaddr_in AddressOf(uint32_t ip) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = ip;
  return a;
}

// A datagram of `length` bytes with the IPv4 source and destination fields
// set where they fit.
inline std::vector<unsigned char> Packet(size_t length, uint32_t source, uint32_t destination) {
  std::vector<unsigned char> p(length, 0x45);
  if (length >= 16) std::memcpy(p.data() + 12, &source, 4);
  if (length >= 20) std::memcpy(p.data() + 16, &destination, 4);
  return p;
}

// An IPv6 address from its 16-bit groups, all eight written out.
inline Ipv6Address Ip6(std::initializer_list<unsigned> groups) {
  Ipv6Address a{};
  size_t i = 0;
  for (unsigned g : groups) {
    if (i >= 16) break;
    a[i++] = static_cast<std::uint8_t>(g >> 8);
    a[i++] = static_cast<std::uint8_t>(g);
  }
  return a;
}

// A datagram of `length` bytes with an IPv6 header's version, payload
// length, source (bytes 8 to 23) and destination (24 to 39) where they fit.
inline std::vector<unsigned char> PacketV6(size_t length, const Ipv6Address& source, const Ipv6Address& destination) {
  std::vector<unsigned char> p(length, 0);
  if (length >= 1) p[0] = 0x60;
  if (length >= 6) {
    size_t payload = length >= 40 ? length - 40 : 0;
    p[4] = static_cast<unsigned char>(payload >> 8);
    p[5] = static_cast<unsigned char>(payload);
  }
  if (length >= 24) std::memcpy(p.data() + 8, source.data(), 16);
  if (length >= 40) std::memcpy(p.data() + 24, destination.data(), 16);
  return p;
}

#ifdef _WIN32
struct WinsockSession {
  WinsockSession() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockSession() { WSACleanup(); }
};
inline WinsockSession winsockSession;
#endif

struct DatagramPair {
  Socket receiver = kNoSocket;
  Socket sender = kNoSocket;

  bool Open() {
#ifdef _WIN32
    receiver = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sender = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (receiver == kNoSocket || sender == kNoSocket) return false;
    sockaddr_in a = AddressOf(htonl(INADDR_LOOPBACK));
    int size = sizeof a;
    int buffer = 4 << 20;
    setsockopt(receiver, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer);
    return bind(receiver, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
           getsockname(receiver, reinterpret_cast<sockaddr*>(&a), &size) == 0 &&
           connect(sender, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
#else
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM, 0, fds) != 0) return false;
    receiver = fds[0];
    sender = fds[1];
    return true;
#endif
  }

  // UDP over the IPv6 loopback instead: the receive tells the from-address
  // and, asked, the destination, as a socket given no IPv6 header does.
  // False where the host has no IPv6 loopback.
  bool OpenLoopbackV6() {
    receiver = socket(AF_INET6, SOCK_DGRAM, IPPROTO_UDP);
    sender = socket(AF_INET6, SOCK_DGRAM, IPPROTO_UDP);
    if (receiver == kNoSocket || sender == kNoSocket) return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    socklen_t size = sizeof a;
    return bind(receiver, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
           getsockname(receiver, reinterpret_cast<sockaddr*>(&a), &size) == 0 &&
           connect(sender, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }

  bool Send(const std::vector<unsigned char>& packet) const {
#ifdef _WIN32
    return send(sender, reinterpret_cast<const char*>(packet.data()), static_cast<int>(packet.size()), 0) ==
           static_cast<int>(packet.size());
#else
    return send(sender, packet.data(), packet.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(packet.size());
#endif
  }

  void CloseSender() {
    if (sender != kNoSocket) CloseSocket(sender);
    sender = kNoSocket;
  }
  void CloseReceiver() {
    if (receiver != kNoSocket) CloseSocket(receiver);
    receiver = kNoSocket;
  }
};
