/*
 * Adds up paid bytes by source network and by local port, and hands both tallies on.
 * AddPaidRecords feeds the two under one lock: networks go into a bounded summary, ports into a
 * flat array with a list of the slots in use. Taking either tally empties it, so the next take
 * holds only what came since. The packet readers at the end touch none of this state and need no
 * lock.
 */
#include "traffic/paidSources.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace {

constexpr std::size_t kPortSlots = 2 * 65536 + 1;  // TCP, UDP, and "none"

// Keys of other protocols, 0 among them, share the last slot. UDP port 53 lands at 65536 + 53 =
// 65589.
std::size_t SlotOf(std::uint32_t port) {
  const std::uint32_t protocol = port >> 16;
  if (protocol == kProtocolTcp) return port & 0xFFFF;
  if (protocol == kProtocolUdp) return 65536 + (port & 0xFFFF);
  return 2 * 65536;
}

std::uint32_t PortOfSlot(std::size_t slot) {
  if (slot < 65536) return PortKey(kProtocolTcp, static_cast<std::uint32_t>(slot));
  if (slot < 2 * 65536) return PortKey(kProtocolUdp, static_cast<std::uint32_t>(slot - 65536));
  return 0;
}

// Guards no other data, so relaxed order is enough; AddPaidRecords does not consult it.
std::atomic<bool> g_fed{true};
std::mutex g_lock;
NetworkSummary g_networks(kNetworkCounters);
std::unique_ptr<std::uint64_t[]> g_portBytes;  // kPortSlots, made at the first paid datagram
std::vector<std::uint32_t> g_touched;          // slots with bytes, each once

// A batch's bytes by network, so that the summary takes each network of the
// batch once: a download's datagrams come from a few networks.
class BatchNetworks {
 public:
  void Add(std::uint64_t network, std::uint64_t bytes) {
    // The product's top eight bits give a slot from 0 to 255.
    std::size_t s = static_cast<std::size_t>((network * 0x9E3779B97F4A7C15ull) >> 56);  // 256 slots
    while (used[s] && keys[s] != network) s = (s + 1) & 0xFF;
    if (!used[s]) {
      used[s] = true;
      keys[s] = network;
      order[distinct++] = static_cast<std::uint8_t>(s);
    }
    sums[s] += bytes;
  }
  template <class Each>
  void ForEach(Each each) const {
    for (unsigned i = 0; i < distinct; ++i) each(keys[order[i]], sums[order[i]]);
  }

 private:
  // Keys start unset and are read only where `used` is true.
  std::uint64_t keys[256], sums[256] = {};
  bool used[256] = {};
  std::uint8_t order[256];
  unsigned distinct = 0;
};

}  // namespace

void AddPaidRecords(const PaidRecord* records, std::size_t count) {
  if (count == 0) return;
  BatchNetworks batch;
  // More records than the batch's slots are added in turn.
  constexpr std::size_t kBatchSlots = 192;
  std::lock_guard guard(g_lock);
  if (!g_portBytes) {
    g_portBytes.reset(new std::uint64_t[kPortSlots]());
    g_touched.reserve(1024);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const PaidRecord& r = records[i];
    // At most 192 of the 256 slots fill, so the probe in Add always meets a free one and ends.
    if (i < kBatchSlots) batch.Add(r.network, r.bytes);
    else g_networks.Add(r.network, r.bytes);
    const std::size_t slot = SlotOf(r.port);
    if (g_portBytes[slot] == 0) g_touched.push_back(static_cast<std::uint32_t>(slot));
    g_portBytes[slot] += r.bytes;
  }
  batch.ForEach([](std::uint64_t network, std::uint64_t bytes) { g_networks.Add(network, bytes); });
}

void FeedPaidSources(bool on) { g_fed.store(on, std::memory_order_relaxed); }
bool PaidSourcesFed() { return g_fed.load(std::memory_order_relaxed); }

void InstallNetworks(NetworkSummary saved) {
  std::lock_guard guard(g_lock);
  // What was counted before the saved summary arrived is merged in, not lost.
  saved.Merge(g_networks);
  g_networks = std::move(saved);
}

NetworkSummary TakeNetworks() {
  // Made before the lock is taken, so its allocation holds up no one.
  NetworkSummary fresh(kNetworkCounters);
  std::lock_guard guard(g_lock);
  std::swap(fresh, g_networks);
  return fresh;
}

NetworkSummary CopyNetworks() {
  std::lock_guard guard(g_lock);
  return g_networks;
}

void TakePaidPorts(std::vector<PortBytes>& out) {
  std::lock_guard guard(g_lock);
  for (std::uint32_t slot : g_touched) {
    out.push_back({PortOfSlot(slot), g_portBytes[slot]});
    // Back at zero, the slot is listed again by its next bytes.
    g_portBytes[slot] = 0;
  }
  g_touched.clear();
}

// Gives the destination port, bytes 2 and 3 after a header of variable length: a first byte of
// 0x45 means 5 * 4 = 20, so the port is at 22 and 23.
std::uint32_t PortOfV4(const unsigned char* packet, std::size_t n) {
  if (n < 20) return 0;
  const std::size_t header = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
  const unsigned fragmentOffset = static_cast<unsigned>(packet[6] & 0x1F) << 8 | packet[7];
  const std::uint32_t protocol = packet[9];
  if (header < 20 || fragmentOffset != 0 || n < header + 4) return 0;
  if (protocol != kProtocolTcp && protocol != kProtocolUdp) return 0;
  return PortKey(protocol, static_cast<std::uint32_t>(packet[header + 2]) << 8 | packet[header + 3]);
}

// Only the fixed header's next-header byte is checked, so a datagram with extension headers gives
// 0.
std::uint32_t PortOfV6(const unsigned char* packet, std::size_t n) {
  constexpr std::size_t kHeader = 40;
  if (n < kHeader + 4) return 0;
  const std::uint32_t protocol = packet[6];
  if (protocol != kProtocolTcp && protocol != kProtocolUdp) return 0;
  return PortKey(protocol, static_cast<std::uint32_t>(packet[kHeader + 2]) << 8 | packet[kHeader + 3]);
}
