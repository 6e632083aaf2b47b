// The listener thread: counts the bytes of every IPv4 datagram received on the
// published socket as free or paid.
#pragma once

#include "platform/sockets.h"
#include "traffic/trafficCounters.h"

// Thread body; returns once the stop request is set. It sleeps until a
// datagram, a publish, a withdraw or the stop request wakes it.
void TrafficListener();
void RequestListenerStop();
// Clears the stop request before a new listener thread starts.
void ResetListenerStop();

// Hands the listener a socket bound to `address`; the listener counts only
// datagrams whose destination equals address.sin_addr.
void PublishListenerSocket(Socket s, const sockaddr_in& address);
// Takes the published socket back (kNoSocket when none) and returns once the
// listener no longer waits or receives on it, so the caller may close it.
Socket WithdrawListenerSocket();
