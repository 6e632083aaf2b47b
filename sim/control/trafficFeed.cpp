// The feeder: whole IPv4 and IPv6 datagrams (header first, as a receive-all
// socket delivers them) sent as loopback UDP payloads to every receive-all
// socket of their family that the stand-in lists, the list read again before
// every batch so a feed follows the program across route and address
// changes. Nothing leaves 127.0.0.1. Every datagram also comes in on the
// route's interface, whose counters (sim/model/linkState.h) count its frame as
// unicast, broadcast or multicast by its destination; the firewall stand-in
// may keep it from a receiver, and so does the packet filter where it drops
// it (unless `lumvex-sim link dropped reach`). A feed may bring LAN noise
// along: ARP requests, which only the interface counts, and broadcast and
// multicast datagrams.
#include "sim/control/trafficFeed.h"
#include "platform/addressText.h"

#include "platform/sockets.h"
#include "sim/model/linkState.h"
#include "sim/model/simState.h"
#include "sim/model/wfpState.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sim {
namespace {

constexpr int kUsageExit = 2;
constexpr DWORD kBatchMs = 20;
// What one sender of a plain feed keeps up with under Wine, bytes a second
// (about 5,000 datagrams of 1,500 bytes were seen), and how many share a
// faster one.
constexpr double kSenderRate = 4e6;
constexpr unsigned kMaxSenders = 4;
// A UDP payload over IPv4 holds at most this much.
constexpr uint32_t kMaxDatagram = 65507;
constexpr uint32_t kHeaderSize = 20;
constexpr uint32_t kHeaderSize6 = 40;
constexpr uint16_t kLinkEthernet = 1, kLinkRaw = 101, kLinkLinuxCooked = 113, kLinkIpv4 = 228, kLinkIpv6 = 229;
constexpr uint16_t kEtherIpv4 = 0x0800, kEtherIpv6 = 0x86DD, kEtherVlan = 0x8100;

// An address of either family, as the feed's options give it.
struct Address {
  int family = AF_INET;
  uint32_t v4 = 0;  // network order
  Addr6 v6{};
};

bool ParseAddress(const char* text, Address* a) {
  if (ParseDotted(text, &a->v4)) {
    a->family = AF_INET;
    return true;
  }
  if (!ParseIpv6(text, &a->v6)) return false;
  a->family = AF_INET6;
  return true;
}

Address V4(uint32_t v4) { return Address{AF_INET, v4, {}}; }
Address V6(const char* text) {
  Address a;
  ParseAddress(text, &a);
  return a;
}

int Usage() {
  std::fputs("usage:\n", stderr);
  std::fputs(kTrafficUsage, stderr);
  return kUsageExit;
}

bool ParseNumber(const char* text, double* value) {
  if (!text || *text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (errno != 0 || *end != '\0' || v < 0) return false;
  *value = v;
  return true;
}

uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

// The UDP destination port of the datagrams (--port; 0 without it), where the
// datagram is long enough to have one.
uint16_t g_port = 0;
void PutPort(std::vector<unsigned char>& d, size_t header) {
  if (d.size() < header + 4) return;
  d[header + 2] = static_cast<unsigned char>(g_port >> 8);
  d[header + 3] = static_cast<unsigned char>(g_port);
}

// An IPv4 header of a datagram of `size` bytes (UDP, no options), with a
// valid checksum; a datagram shorter than 20 bytes is the header cut short.
std::vector<unsigned char> Datagram(uint32_t source, uint32_t destination, uint32_t size, uint16_t id) {
  std::vector<unsigned char> d(std::max(size, kHeaderSize), 0);
  d[0] = 0x45;
  uint16_t total = Swap16(static_cast<uint16_t>(size > 0xFFFF ? 0xFFFF : size));
  std::memcpy(&d[2], &total, 2);
  uint16_t ident = Swap16(id);
  std::memcpy(&d[4], &ident, 2);
  d[8] = 64;  // TTL
  d[9] = 17;  // UDP
  std::memcpy(&d[12], &source, 4);
  std::memcpy(&d[16], &destination, 4);
  uint32_t sum = 0;
  for (uint32_t i = 0; i < kHeaderSize; i += 2) sum += static_cast<uint32_t>(d[i] << 8 | d[i + 1]);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  uint16_t check = Swap16(static_cast<uint16_t>(~sum));
  std::memcpy(&d[10], &check, 2);
  d.resize(size);
  PutPort(d, kHeaderSize);
  return d;
}

// An IPv6 header of a datagram of `size` bytes (UDP, no extension headers);
// one shorter than 40 bytes is the header cut short.
std::vector<unsigned char> Datagram6(const Addr6& source, const Addr6& destination, uint32_t size, uint16_t id) {
  std::vector<unsigned char> d(std::max(size, kHeaderSize6), 0);
  d[0] = 0x60;
  d[2] = static_cast<unsigned char>(id >> 8);  // the flow label tells datagrams apart
  d[3] = static_cast<unsigned char>(id);
  uint32_t payload = size > kHeaderSize6 ? size - kHeaderSize6 : 0;
  d[4] = static_cast<unsigned char>(payload >> 8);
  d[5] = static_cast<unsigned char>(payload);
  d[6] = 17;  // UDP
  d[7] = 64;  // hop limit
  std::memcpy(&d[8], source.data(), 16);
  std::memcpy(&d[24], destination.data(), 16);
  d.resize(size);
  PutPort(d, kHeaderSize6);
  return d;
}

uint32_t HostOrder(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24); }

// Whether the filter lets an inbound datagram from `source` to `local` through
// on interface `index`, whichever form made it.
bool FilterPasses(const Address& source, const Address& local, uint32_t index) {
  bool legacy = true, wfp = true;
  wfp::Packet p;
  p.inbound = true;
  p.v6 = source.family == AF_INET6;
  p.protocol = 17;  // the feed's datagrams are UDP
  p.ifIndex = index;
  p.remote = p.v6 ? wfp::Address(source.v6) : wfp::FromIpv4(HostOrder(source.v4));
  p.local = p.v6 ? wfp::Address(local.v6) : wfp::FromIpv4(HostOrder(local.v4));
  if (wfp::Decide(p, &wfp) != NO_ERROR) wfp = true;
  // The legacy filter never sees IPv6.
  if (!p.v6 && Decide(true, source.v4, local.v4, index, &legacy) != NO_ERROR) legacy = true;
  return legacy && wfp;
}

// The addresses of a whole datagram's header; false when it is cut short.
bool HeaderAddresses(int family, const unsigned char* d, size_t size, Address* source, Address* destination) {
  source->family = destination->family = family;
  if (family == AF_INET6) {
    if (size < kHeaderSize6) return false;
    std::memcpy(source->v6.data(), d + 8, 16);
    std::memcpy(destination->v6.data(), d + 24, 16);
    return true;
  }
  if (size < kHeaderSize) return false;
  std::memcpy(&source->v4, d + 12, 4);
  std::memcpy(&destination->v4, d + 16, 4);
  return true;
}

class Feeder {
 public:
  bool Open() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    if (started_) s_.Reset(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    return static_cast<bool>(s_);
  }
  ~Feeder() {
    Arrived();
    s_.Reset();
    if (started_) WSACleanup();
  }
  Feeder() = default;
  Feeder(const Feeder&) = delete;
  Feeder& operator=(const Feeder&) = delete;

  // Reads the receivers, the route and the firewall again; false when there
  // is no receiver of the feed's families (0: either).
  bool Refresh(int family = 0) {
    Arrived();
    Receivers(&receivers_);
    hidden_.clear();
    for (const Receiver& r : receivers_) hidden_.push_back(link::HiddenFrom(r.pid));
    Route route;
    routed_ = GetRoute(&route) == NO_ERROR && route.Routed();
    // The link's counters are IPv4's interface's, or IPv6's without an IPv4 route.
    routeIndex_ = route.present ? route.index : route.Index6();
    routeIndex6_ = route.Index6();
    dropHides_ = link::GetDropped() == link::Dropped::kHidden;
    decided_.clear();  // the filter may have changed
    // Sent from the Internet, an IPv6 datagram names a global address of the
    // interface, whichever address the socket is bound to.
    global6_ = {};
    for (const Addr6& a : route.index6 ? route.own6 : route.addrs6)
      if (!LinkLocal(a.data())) {
        global6_ = a;
        break;
      }
    bool any = Count(family) > 0;
    if (any) everReceived_ = true;
    return any;
  }
  const std::vector<Receiver>& receivers() const { return receivers_; }
  unsigned Count(int family) const {
    unsigned n = 0;
    for (const Receiver& r : receivers_) n += family == 0 || r.family == family;
    return n;
  }

  // Sends one datagram to every receiver of its family; no destination means
  // each receiver's own address.
  // `noise` counts it as LAN noise rather than as the feed.
  void Send(const Address& source, const Address* destination, uint32_t size, bool noise = false) {
    CountOnLink(source.family, destination ? CastOf(*destination) : link::Cast::kUnicast, size);
    for (size_t i = 0; i < receivers_.size(); ++i) {
      const Receiver& r = receivers_[i];
      if (r.family != source.family) continue;
      std::vector<unsigned char> d = source.family == AF_INET6
                                         ? Datagram6(source.v6, destination ? destination->v6 : Own6(r), size, id_++)
                                         : Datagram(source.v4, destination ? destination->v4 : r.addr, size, id_++);
      SendTo(i, d.data(), d.size(), noise);
    }
    if (!noise) families_ |= source.family == AF_INET6 ? 2 : 1;
  }

  void SendRaw(int family, const unsigned char* datagram, size_t size) {
    Address source, destination;
    const bool whole = HeaderAddresses(family, datagram, size, &source, &destination);
    CountOnLink(family, whole ? CastOf(destination) : link::Cast::kUnicast, size);
    for (size_t i = 0; i < receivers_.size(); ++i)
      if (receivers_[i].family == family) SendTo(i, datagram, size);
    families_ |= family == AF_INET6 ? 2 : 1;
  }

  // One frame of LAN noise beside a feed: in turn an ARP request, which only
  // the interface sees, a NetBIOS-sized broadcast and an SSDP-sized
  // multicast, both from a neighbour on the interface's network.
  void SendNoise() {
    const Receiver* v4 = nullptr;
    for (const Receiver& r : receivers_)
      if (r.family == AF_INET && !v4) v4 = &r;
    const unsigned kind = noiseKind_++ % 3;
    if (kind == 0 || !v4) {
      if (routed_) link::CountFrame(&arrived_, link::Cast::kBroadcast, link::kArpPayload);
    } else {
      const Address neighbour = V4((v4->addr & kRouteMask) | (99u << 24));
      Address to = V4((v4->addr & kRouteMask) | ~kRouteMask);
      if (kind == 2) ParseDotted("239.255.255.250", &to.v4);
      Send(neighbour, &to, kind == 1 ? 229 : 340, true);
    }
    ++noise_;
  }

  // The receivers counted are those of the families fed (of `family` before
  // anything was sent).
  void Report(int family = 0) {
    Arrived();
    unsigned receivers = 0;
    for (const Receiver& r : receivers_) {
      if (families_ == 0) receivers += family == 0 || r.family == family;
      else receivers += (families_ & (r.family == AF_INET6 ? 2 : 1)) != 0;
    }
    std::printf("sent=%llu bytes=%llu receivers=%u", static_cast<unsigned long long>(sent_),
                static_cast<unsigned long long>(bytes_), receivers);
    // Only under the firewall stand-in: what it kept from the receivers; what
    // the filter kept from them; the noise frames fed beside.
    if (hiddenCount_) std::printf(" hidden=%llu", static_cast<unsigned long long>(hiddenCount_));
    if (droppedCount_) std::printf(" dropped=%llu", static_cast<unsigned long long>(droppedCount_));
    if (noise_) std::printf(" noise=%llu", static_cast<unsigned long long>(noise_));
    std::printf("\n");
  }
  int ExitCode() const { return everReceived_ ? 0 : 1; }
  // Takes in what another feeder of the same feed sent, for one report.
  void Add(Feeder& other) {
    other.Arrived();
    sent_ += other.sent_;
    bytes_ += other.bytes_;
    hiddenCount_ += other.hiddenCount_;
    droppedCount_ += other.droppedCount_;
    noise_ += other.noise_;
    families_ |= other.families_;
    everReceived_ = everReceived_ || other.everReceived_;
  }

 private:
  const Addr6& Own6(const Receiver& r) const { return global6_ == Addr6{} ? r.addr6 : global6_; }

  // A link-level broadcast or multicast by the datagram's destination: the
  // limited broadcast, a receiver's network broadcast, IPv4 and IPv6 multicast.
  link::Cast CastOf(const Address& destination) const {
    if (destination.family == AF_INET6)
      return destination.v6[0] == 0xFF ? link::Cast::kMulticast : link::Cast::kUnicast;
    const uint32_t first = destination.v4 & 0xFF;  // network order: the first octet
    if (first >= 224 && first <= 239) return link::Cast::kMulticast;
    if (destination.v4 == 0xFFFFFFFFu) return link::Cast::kBroadcast;
    for (const Receiver& r : receivers_)
      if (r.family == AF_INET && destination.v4 == ((r.addr & kRouteMask) | ~kRouteMask)) return link::Cast::kBroadcast;
    return link::Cast::kUnicast;
  }

  // One datagram on the interface, counted with the others of the batch: it
  // comes in where a receiver of its family listens. The system's IPv6
  // statistics see it whether a socket listens or not.
  void CountOnLink(int family, link::Cast cast, size_t size) {
    if (routed_ && family == AF_INET6) ++frames6_;
    if (!routed_ || Count(family) == 0) return;
    link::CountFrame(&arrived_, cast, size);
  }
  void Arrived() {
    if (arrived_.octets) link::Deliver(routeIndex_, arrived_);
    if (frames6_) CountIpv6Received(frames6_);
    arrived_ = link::Counters{};
    frames6_ = 0;
  }

  // Whether the filter keeps the datagram from the receive-all sockets; the
  // last decisions are kept until the next refresh, as a feed repeats them.
  bool FilterDrops(int family, const unsigned char* d, size_t size) {
    Address source, destination;
    if (!dropHides_ || !routed_ || !HeaderAddresses(family, d, size, &source, &destination)) return false;
    std::string key(reinterpret_cast<const char*>(d) + (family == AF_INET6 ? 8 : 12), family == AF_INET6 ? 32 : 8);
    for (const auto& [k, drops] : decided_)
      if (k == key) return drops;
    const bool drops = !FilterPasses(source, destination, family == AF_INET6 ? routeIndex6_ : routeIndex_);
    if (decided_.size() >= 64) decided_.clear();
    decided_.emplace_back(std::move(key), drops);
    return drops;
  }

  void SendTo(size_t receiver, const unsigned char* d, size_t size, bool noise = false) {
    if (hidden_[receiver]) {
      if (!noise) ++hiddenCount_;
      return;
    }
    if (FilterDrops(receivers_[receiver].family, d, size)) {
      if (!noise) ++droppedCount_;
      return;
    }
    const Receiver& r = receivers_[receiver];
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = Swap16(r.port);
    to.sin_addr.s_addr = kLoopbackAddr;
    if (sendto(s_.Get(), reinterpret_cast<const char*>(d), static_cast<int>(size), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to) == static_cast<int>(size) &&
        !noise) {
      ++sent_;
      bytes_ += size;
    }
  }

  bool started_ = false;
  UniqueSocket s_;
  std::vector<Receiver> receivers_;
  std::vector<bool> hidden_;  // by receiver: the firewall keeps the datagrams from it
  bool routed_ = false;
  uint32_t routeIndex_ = 0;
  uint32_t routeIndex6_ = 0;                           // IPv6's own, where it is another
  link::Counters arrived_;                             // come in since the last count
  bool dropHides_ = true;                              // what the filter drops does not reach the receivers
  std::vector<std::pair<std::string, bool>> decided_;  // the addresses of a datagram, and whether the filter drops it
  uint64_t hiddenCount_ = 0, droppedCount_ = 0;
  uint64_t noise_ = 0;
  unsigned noiseKind_ = 0;
  uint64_t frames6_ = 0;  // IPv6 ones, listened to or not: the system's IPv6 statistics
  Addr6 global6_{};
  bool everReceived_ = false;
  unsigned families_ = 0;  // 1 IPv4, 2 IPv6: what was sent
  uint16_t id_ = 1;
  uint64_t sent_ = 0, bytes_ = 0;
};

// Paces a feed: how many bytes may go out by now at `rate` bytes per second
// (0: no limit).
// The performance counter, not the tick count: under a busy Wine the tick
// count lags and was seen to step back, which let one batch send tens of
// seconds' worth of a fast feed at once.
class Pace {
 public:
  explicit Pace(double rate) : rate_(rate) {
    QueryPerformanceFrequency(&frequency_);
    QueryPerformanceCounter(&start_);
  }
  double Allowed() const {
    if (rate_ <= 0) return 1e300;
    return rate_ * SecondsRun() + 1;
  }
  double SecondsRun() const {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    if (now.QuadPart <= start_.QuadPart || frequency_.QuadPart <= 0) return 0;
    return static_cast<double>(now.QuadPart - start_.QuadPart) / static_cast<double>(frequency_.QuadPart);
  }

 private:
  double rate_;
  LARGE_INTEGER frequency_{}, start_{};
};

// One sender's part of a plain feed: `count` datagrams (-1: no end) at
// `rate` bytes a second (0: no limit) for `seconds` (-1: no end).
void PlainSend(Feeder& feeder, const Address& source, const Address* destination, uint32_t size, double count,
               double rate, double seconds, double noise) {
  Pace pace(rate);
  uint64_t done = 0;
  double bytes = 0, noiseDue = 0;
  auto running = [&] { return (count < 0 || done < count) && (seconds < 0 || pace.SecondsRun() < seconds); };
  while (running()) {
    // A counted feed needs a receiver of its family now.
    if (!feeder.Refresh(source.family) && count >= 0) break;
    // A sender slower than the rate never catches up with what is allowed:
    // the time it was given still ends the feed.
    while (running() && bytes + size <= pace.Allowed()) {
      feeder.Send(source, destination, size);
      bytes += size;
      ++done;
      for (noiseDue += noise; noiseDue >= 1; noiseDue -= 1) feeder.SendNoise();
    }
    if (count >= 0 && done >= count) break;
    Sleep(kBatchMs);
  }
}

int PlainFeed(int argc, char** argv) {
  Address source, destination;
  ParseAddress("203.0.113.5", &source);
  bool toGiven = false;
  double size = 1500, count = -1, rate = 1000000, seconds = -1, noise = 0, port = 0;
  for (int i = 2; i < argc; i += 2) {
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    std::string option = argv[i];
    bool ok = value != nullptr;
    if (!ok) return Usage();
    if (option == "--from") ok = ParseAddress(value, &source);
    else if (option == "--to") ok = toGiven = ParseAddress(value, &destination);
    else if (option == "--size") ok = ParseNumber(value, &size) && size <= kMaxDatagram;
    else if (option == "--count") ok = ParseNumber(value, &count);
    else if (option == "--rate") ok = ParseNumber(value, &rate);
    else if (option == "--seconds") ok = ParseNumber(value, &seconds);
    else if (option == "--noise") ok = ParseNumber(value, &noise);
    else if (option == "--port") ok = ParseNumber(value, &port) && port <= 0xFFFF;
    else ok = false;
    if (!ok) return Usage();
  }
  if (toGiven && destination.family != source.family) return Usage();
  g_port = static_cast<uint16_t>(port);
  // Under Wine every send waits for the Wine server's answer, so one sender
  // falls behind a fast feed: beyond kSenderRate, senders of their own
  // socket share the rate and the count, and report as one.
  const unsigned senders =
      rate <= 0 ? kMaxSenders : std::min(kMaxSenders, static_cast<unsigned>(rate / kSenderRate) + 1);
  std::vector<Feeder> feeders(senders);
  for (Feeder& f : feeders)
    if (!f.Open()) {
      std::fprintf(stderr, "lumvex-sim: no UDP socket (%d)\n", WSAGetLastError());
      return 1;
    }
  auto send = [&](unsigned part) {
    const double partCount = count < 0 ? -1 : std::floor(count / senders) + (part < std::fmod(count, senders) ? 1 : 0);
    PlainSend(feeders[part], source, toGiven ? &destination : nullptr, static_cast<uint32_t>(size), partCount,
              rate / senders, seconds, noise);
  };
  std::vector<std::thread> threads;
  for (unsigned part = 1; part < senders; ++part) threads.emplace_back(send, part);
  send(0);
  for (std::thread& t : threads) t.join();
  for (unsigned part = 1; part < senders; ++part) feeders[0].Add(feeders[part]);
  feeders[0].Report(source.family);
  return feeders[0].ExitCode();
}

// Paid: the Internet at large. Free: the provider's network of the sample
// peers.xml, and an IPv6 prefix of the provider's.
struct MixKind {
  Address net;
  bool paid;
  double budget = 0;
};

// The mix's random draws.
struct MixDraws {
  std::mt19937 random{GetTickCount()};
  std::uniform_int_distribution<uint32_t> sizes{60, 1500}, host{1, 120}, wander{85, 115}, noise{0, 99};

  // A host of the kind's network.
  Address SourceIn(const MixKind& k) {
    Address a = k.net;
    uint32_t h = host(random);
    if (a.family == AF_INET) a.v4 |= h << 24;  // last octet (network order)
    else a.v6[15] = static_cast<uint8_t>(h);
    return a;
  }
};

// A batch of the kind's datagrams, worth `rate` bytes a second over the
// elapsed seconds, to the first receiver of its family, while the filter
// lets the kind through; none, and nothing saved up, while it does not.
void FeedKind(Feeder& feeder, const Route& route, bool dual, double rate, double elapsed, MixKind* k, MixDraws* d) {
  const Receiver* to = nullptr;
  for (const Receiver& r : feeder.receivers())
    if (r.family == k->net.family && !to) to = &r;
  const Address sample = d->SourceIn(*k);
  if (!to || !FilterPasses(sample, to->family == AF_INET6 ? Address{AF_INET6, 0, to->addr6} : V4(to->addr),
                           to->family == AF_INET6 ? route.Index6() : route.index)) {
    k->budget = 0;
    return;
  }
  double share = k->net.family == AF_INET6 ? 1.0 / 3 : dual ? 2.0 / 3 : 1.0;
  k->budget += rate * share * elapsed;
  while (k->budget > 0) {
    uint32_t size = d->sizes(d->random);
    feeder.Send(d->SourceIn(*k), nullptr, size);
    k->budget -= size;
  }
}

// Now and then a broadcast from the free network, which must not count.
void MixBroadcast(Feeder& feeder, const MixKind& freeKind, MixDraws* d) {
  if (d->noise(d->random) >= 5) return;
  for (const Receiver& r : feeder.receivers()) {
    if (r.family != AF_INET) continue;
    Address broadcast = V4((r.addr & kRouteMask) | ~kRouteMask), source = d->SourceIn(freeKind);
    feeder.Send(source, &broadcast, d->sizes(d->random));
    break;
  }
}

// The steady feed of `make run`: paid and free datagrams of varied sizes at
// about the given rates, each rate wandering a little from second to second,
// a third of each over IPv6 while the interface has an IPv6 address, and a
// few broadcasts that must not count. It follows the filter as a network
// does: no connection gets through a filter that drops its kind of traffic,
// so paid traffic flows only while the Internet is open.
int MixFeed(int argc, char** argv) {
  double paid = 30000, free = 120000;
  if (argc == 5) {
    if (!ParseNumber(argv[3], &paid) || !ParseNumber(argv[4], &free)) return Usage();
  } else if (argc != 3) {
    return Usage();
  }
  Feeder feeder;
  if (!feeder.Open()) return 1;
  MixDraws draws;
  MixKind kinds[] = {{V4(0), true}, {V4(0), false}, {V6("2001:db8:bad::"), true}, {V6("2001:db8:10::"), false}};
  ParseDotted("198.18.7.0", &kinds[0].net.v4);
  ParseDotted("10.20.30.0", &kinds[1].net.v4);
  ULONGLONG last = GetTickCount64();
  double paidNow = paid, freeNow = free;
  for (uint32_t tick = 0;; ++tick) {
    Sleep(kBatchMs);
    ULONGLONG now = GetTickCount64();
    double elapsed = static_cast<double>(now - last) / 1000.0;
    last = now;
    if (tick % (1000 / kBatchMs) == 0) {
      paidNow = paid * draws.wander(draws.random) / 100.0;
      freeNow = free * draws.wander(draws.random) / 100.0;
    }
    Route route;
    if (!feeder.Refresh() || GetRoute(&route) != NO_ERROR || !route.Routed()) continue;
    const bool dual = feeder.Count(AF_INET6) > 0;
    for (MixKind& k : kinds) FeedKind(feeder, route, dual, k.paid ? paidNow : freeNow, elapsed, &k, &draws);
    MixBroadcast(feeder, kinds[1], &draws);
  }
}

uint32_t Read32(const unsigned char* p, bool swap) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return swap ? (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24) : v;
}

// The IPv4 or IPv6 datagram in one captured frame (trimmed to the length
// its header gives, so link padding is not counted), or nothing.
bool DatagramOf(uint32_t link, const unsigned char* frame, uint32_t length, const unsigned char** datagram,
                uint32_t* size, int* family) {
  uint32_t at = 0;
  int version = 0;  // from the link's type where it names one
  auto byType = [&](uint16_t type) {
    version = type == kEtherIpv4 ? 4 : type == kEtherIpv6 ? 6 : -1;
    return version > 0;
  };
  if (link == kLinkEthernet) {
    if (length < 14) return false;
    uint16_t type = static_cast<uint16_t>(frame[12] << 8 | frame[13]);
    at = 14;
    if (type == kEtherVlan && length >= 18) {  // one VLAN tag
      type = static_cast<uint16_t>(frame[16] << 8 | frame[17]);
      at = 18;
    }
    if (!byType(type)) return false;
  } else if (link == kLinkLinuxCooked) {
    if (length < 16 || !byType(static_cast<uint16_t>(frame[14] << 8 | frame[15]))) return false;
    at = 16;
  } else if (link == kLinkIpv4) {
    version = 4;
  } else if (link == kLinkIpv6) {
    version = 6;
  } else if (link != kLinkRaw) {
    return false;
  }
  if (length <= at) return false;
  const int found = frame[at] >> 4;
  if (version != 0 && found != version) return false;
  uint32_t total = 0;
  if (found == 4) {
    if (length - at < kHeaderSize) return false;
    total = static_cast<uint32_t>(frame[at + 2] << 8 | frame[at + 3]);
    if (total < kHeaderSize) return false;
  } else if (found == 6) {
    if (length - at < kHeaderSize6) return false;
    // A jumbogram (payload length 0 with a hop-by-hop option) needs more
    // than a capture's 65,535 bytes: a 0 here is a header alone.
    total = kHeaderSize6 + static_cast<uint32_t>(frame[at + 4] << 8 | frame[at + 5]);
  } else {
    return false;
  }
  if (total > length - at || total > kMaxDatagram) return false;
  *datagram = frame + at;
  *size = total;
  *family = found == 6 ? AF_INET6 : AF_INET;
  return true;
}

int ReplayFeed(int argc, char** argv) {
  if (argc != 4 && !(argc == 6 && std::strcmp(argv[4], "--rate") == 0)) return Usage();
  double rate = 1000000;
  if (argc == 6 && !ParseNumber(argv[5], &rate)) return Usage();
  std::ifstream file(argv[3], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "lumvex-sim: cannot open %s\n", argv[3]);
    return 1;
  }
  std::vector<unsigned char> capture{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  uint32_t magic = capture.size() >= 24 ? Read32(capture.data(), false) : 0;
  bool swap = magic == 0xD4C3B2A1 || magic == 0x4D3CB2A1;
  if (!swap && magic != 0xA1B2C3D4 && magic != 0xA1B23C4D) {
    std::fprintf(stderr, "lumvex-sim: %s is no pcap capture\n", argv[3]);
    return 1;
  }
  uint32_t link = Read32(&capture[20], swap) & 0xFFFF;
  Feeder feeder;
  if (!feeder.Open() || !feeder.Refresh()) {
    feeder.Report();
    return 1;
  }
  Pace pace(rate);
  double bytes = 0;
  uint64_t skipped = 0;
  for (size_t at = 24; at + 16 <= capture.size();) {
    uint32_t length = Read32(&capture[at + 8], swap);
    if (length > capture.size() - at - 16) break;  // a cut last record
    const unsigned char* datagram = nullptr;
    uint32_t size = 0;
    int family = AF_INET;
    if (DatagramOf(link, &capture[at + 16], length, &datagram, &size, &family)) {
      while (bytes + size > pace.Allowed()) Sleep(kBatchMs);
      feeder.SendRaw(family, datagram, size);
      bytes += size;
    } else {
      ++skipped;
    }
    at += 16 + length;
  }
  feeder.Report();
  std::printf("skipped=%llu\n", static_cast<unsigned long long>(skipped));
  return 0;
}

struct ModeName {
  const char* name;
  RcvallMode mode;
};
constexpr ModeName kModes[] = {{"on", RcvallMode::kOn},
                               {"off", RcvallMode::kOff},
                               {"fail-socket", RcvallMode::kFailSocket},
                               {"fail-bind", RcvallMode::kFailBind},
                               {"fail-rcvall", RcvallMode::kFailRcvall},
                               {"small-buffer", RcvallMode::kSmallBuffer}};

}  // namespace

int RcvallCommand(int argc, char** argv) {
  if (argc == 3) {
    for (const ModeName& m : kModes)
      if (std::strcmp(argv[2], m.name) == 0) return SetRcvallMode(m.mode) == NO_ERROR ? 0 : 1;
    return Usage();
  }
  if (argc != 2) return Usage();
  RcvallMode mode = GetRcvallMode();
  std::vector<Receiver> receivers;
  if (Receivers(&receivers) != NO_ERROR) return 1;
  for (const ModeName& m : kModes)
    if (m.mode == mode) std::printf("mode=%s\n", m.name);
  std::printf("receivers=%u\n", static_cast<unsigned>(receivers.size()));
  for (const Receiver& r : receivers)
    std::printf("receiver=%s port=%u pid=%lu\n", (r.family == AF_INET6 ? Ipv6Text(r.addr6) : Dotted(r.addr)).c_str(),
                r.port, static_cast<unsigned long>(r.pid));
  return 0;
}

int TrafficCommand(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[2], "mix") == 0) return MixFeed(argc, argv);
  if (argc >= 3 && std::strcmp(argv[2], "replay") == 0) return ReplayFeed(argc, argv);
  return PlainFeed(argc, argv);
}

}  // namespace sim
