// Where the paid bytes come from: the listener hands each batch of paid
// datagrams here, under one lock a batch, and the usage side takes them.
// - The source networks go into the live month's summary (a fixed number of
//   counters, traffic/heavyHitters.h), which the user-interface thread
//   installs at the start and exchanges when the billing month turns.
// - The local port of each TCP or UDP datagram (its destination port) is
//   summed exactly, per protocol and port, until taken: the port space bounds
//   it (one table of 2 x 65,536 counts, made at the first paid datagram).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "traffic/paidKeys.h"

struct PaidRecord {
  std::uint64_t network;  // NetworkKeyV4, NetworkKeyV6
  std::uint32_t port;     // PortKey, or 0
  std::uint32_t bytes;
};

// The listener: adds a batch of paid datagrams.
void AddPaidRecords(const PaidRecord* records, std::size_t count);
// Whether the listener hands its paid datagrams here (on unless turned off:
// the benchmark's listener without them). Read once a batch.
void FeedPaidSources(bool on);
bool PaidSourcesFed();

// The user-interface thread: at the start, the month as saved becomes the
// live one, with what the listener added before merged into it.
void InstallNetworks(NetworkSummary saved);
// When the billing month turns: the live month's summary, an empty one in its place.
NetworkSummary TakeNetworks();
// A copy of the live month's summary.
NetworkSummary CopyNetworks();

// Appends the ports' bytes since the last take (port 0 for datagrams with
// none) and clears them.
void TakePaidPorts(std::vector<PortBytes>& out);

// The local port of an IPv4 datagram of `n` bytes (header included), or 0.
std::uint32_t PortOfV4(const unsigned char* packet, std::size_t n);
// Of an IPv6 datagram that begins with its header, or 0 (extension headers
// are not followed).
std::uint32_t PortOfV6(const unsigned char* packet, std::size_t n);
