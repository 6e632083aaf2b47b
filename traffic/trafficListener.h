// The listener thread: counts the bytes of every IPv4 and IPv6 datagram
// received on the published sockets as free or paid.
#pragma once

#include "platform/ipv6Address.h"
#include "platform/sockets.h"
#include "traffic/trafficCounters.h"

#include <vector>

// Thread body; returns once the stop request is set. It sleeps until a
// datagram, a publish, a withdraw or the stop request wakes it.
void TrafficListener();
void RequestListenerStop();
// Clears the stop request before a new listener thread starts.
void ResetListenerStop();

// While held the listener reads none of its sockets: what they receive waits
// in their queues, to be counted once the free ranges are whole (the set-up
// holds it before any socket is published and lets it go once the list is
// in). A withdraw returns at once meanwhile. The stop request ends a hold.
void HoldListener();
void ReleaseListener();

// What the route monitor hands the listener in one step: a receive-all
// socket per address family of the interface (either may be kNoSocket) and
// the destinations that count. An IPv4 datagram counts when it is sent to
// v4Address.sin_addr (the one the socket is bound to) or to one of
// v4Others, the interface's other addresses; an IPv6 one when it is sent to
// one of v6Addresses, the interface's own unicast addresses.
struct ListenerBinding {
  Socket v4 = kNoSocket;
  sockaddr_in v4Address{};
  std::vector<uint32_t> v4Others;  // network order
  Socket v6 = kNoSocket;
  std::vector<Ipv6Address> v6Addresses;
};

struct ListenerSockets {
  Socket v4 = kNoSocket;
  Socket v6 = kNoSocket;
};

// Hands the listener the binding's sockets, each bound and switched to
// receive-all, with their addresses, replacing what was published before.
void PublishListenerSockets(const ListenerBinding& binding);
// The destinations that count, from the binding's address fields, for the
// sockets published now: they stay, their queues and all.
void PublishListenerAddresses(const ListenerBinding& addresses);
// The IPv4 socket alone, bound to `address`.
void PublishListenerSocket(Socket s, const sockaddr_in& address);
// Takes the published sockets back (kNoSocket where none) and returns once
// the listener no longer waits or receives on them, so the caller may close
// them, and every datagram it took from them is in Traffic.
ListenerSockets WithdrawListenerSockets();
