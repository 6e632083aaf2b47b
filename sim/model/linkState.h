// The simulated link beside the service's models: the receive counters of
// the interfaces, which count every frame the simulated network delivers
// (the datagrams of `lumvex-sim traffic` in Ethernet frames, unicast,
// broadcast or multicast, and the LAN's ARP requests), and a stand-in of the
// system's firewall, which may hide the datagrams from the receive-all
// sockets. The interface counts a frame whether or not anything above it
// takes it: what the filter drops is counted all the same. Shared by every process of a Wine prefix in a mapping
// of its own, C:\lumvex-sim-link.dat, guarded by its own mutex.
#pragma once
#include "platform/win32.h"

#include <cstdint>
#include <string>

namespace sim::link {

inline constexpr char kStatePath[] = "C:\\lumvex-sim-link.dat";
// What an Ethernet frame adds to its payload: the header and the frame check
// sequence, and padding up to the smallest payload.
inline constexpr uint32_t kEthernetHeader = 14;
inline constexpr uint32_t kEthernetFcs = 4;
inline constexpr uint32_t kSmallestPayload = 46;
inline constexpr uint64_t FrameBytes(uint64_t payload) {
  return kEthernetHeader + (payload < kSmallestPayload ? kSmallestPayload : payload) + kEthernetFcs;
}
// An ARP request for IPv4 over Ethernet: its payload, sent to the broadcast address.
inline constexpr uint32_t kArpPayload = 28;
inline constexpr uint32_t kMaxLinks = 16;

enum class Firewall : uint32_t {
  kAllow = 0,  // off, or the program allowed: the datagrams reach every receive-all socket
  kBlock,      // they reach a program's socket only while its hard receive permit stands
  kBlockAll,   // they reach none, permit or not (another filter in the way)
};

DWORD SetFirewall(Firewall firewall);
Firewall GetFirewall();  // kAllow when the state cannot be read

// Whether a datagram the packet filter drops still reaches the receive-all
// sockets. The platform leaves it open; most likely it does not, since raw
// sockets are served at the transport layer where the filter drops, so that
// is the fresh state's mode (zero), and the answer when the state cannot be
// read: a count that needs the dropped datagrams must not pass here.
enum class Dropped : uint32_t {
  kHidden = 0,  // it does not
  kReach,       // it reaches them, as before the filter
};
DWORD SetDropped(Dropped dropped);
Dropped GetDropped();  // kHidden when the state cannot be read

// An interface's receive counters, as MIB_IF_ROW2 has them: octets with the
// frames' framing.
struct Counters {
  uint64_t octets = 0;  // every frame (InOctets)
  uint64_t unicast = 0, unicastOctets = 0;
  uint64_t broadcast = 0, broadcastOctets = 0;
  uint64_t multicast = 0, multicastOctets = 0;
};
enum class Cast { kUnicast, kBroadcast, kMulticast };
// One frame of `payload` bytes (a datagram, an ARP message) into `counters`.
void CountFrame(Counters* counters, Cast cast, uint64_t payload);
// The frames counted in `arrived` came in on interface `index`.
DWORD Deliver(uint32_t index, const Counters& arrived);
// False when nothing ever came in on it.
bool Read(uint32_t index, Counters* counters);

// Whether the firewall hides the datagrams from the receive-all sockets of
// process `pid`: the permit is the one its image's application id is given.
bool HiddenFrom(uint32_t pid);

// Lines for `lumvex-sim link`.
DWORD FormatState(std::string* text);
DWORD Reset();

}  // namespace sim::link
