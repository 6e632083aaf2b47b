// The simulated link beside the service's models: the receive counters of
// the interfaces, which count what the simulated network delivers (the
// datagrams of `lumvex-sim traffic`, each with a little link framing), and a
// stand-in of the system's firewall, which may hide those datagrams from the
// receive-all sockets. Shared by every process of a Wine prefix in a mapping
// of its own, C:\lumvex-sim-link.dat, guarded by its own mutex.
#pragma once
#include "platform/win32.h"

#include <cstdint>
#include <string>

namespace sim::link {

inline constexpr char kStatePath[] = "C:\\lumvex-sim-link.dat";
// An Ethernet header comes with every frame: what the interface counts
// beyond the datagram.
inline constexpr uint32_t kFraming = 14;
inline constexpr uint32_t kMaxLinks = 16;

enum class Firewall : uint32_t {
  kAllow = 0,  // off, or the program allowed: the datagrams reach every receive-all socket
  kBlock,      // they reach a program's socket only while its hard receive permit stands
  kBlockAll,   // they reach none, permit or not (another filter in the way)
};

DWORD SetFirewall(Firewall firewall);
Firewall GetFirewall();  // kAllow when the state cannot be read

struct Counters {
  uint64_t octets = 0;  // the datagrams and their framing
  uint64_t frames = 0;
};
// `frames` frames with `ipBytes` bytes of datagrams in all came in on interface `index`.
DWORD Deliver(uint32_t index, uint64_t frames, uint64_t ipBytes);
// False when nothing ever came in on it.
bool Read(uint32_t index, Counters* counters);

// Whether the firewall hides the datagrams from the receive-all sockets of
// process `pid`: the permit is the one its image's application id is given.
bool HiddenFrom(uint32_t pid);

// Lines for `lumvex-sim link`.
DWORD FormatState(std::string* text);
DWORD Reset();

}  // namespace sim::link
