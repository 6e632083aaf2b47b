// The feeder: whole IPv4 datagrams (header first, as a receive-all socket
// delivers them) sent as loopback UDP payloads to every receive-all socket
// that the stand-in lists, the list read again before every batch so a feed
// follows the program across route changes. Nothing leaves 127.0.0.1.
// Every datagram also comes in on the route's interface, whose counters
// (sim/linkState.h) count it, and the firewall stand-in may keep it from a
// receiver.
#include "sim/trafficFeed.h"

#include "platform/sockets.h"
#include "sim/linkState.h"
#include "sim/simState.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace sim {
namespace {

constexpr int kUsageExit = 2;
constexpr DWORD kBatchMs = 20;
// A UDP payload over IPv4 holds at most this much.
constexpr uint32_t kMaxDatagram = 65507;
constexpr uint32_t kHeaderSize = 20;
constexpr uint16_t kLinkEthernet = 1, kLinkRaw = 101, kLinkLinuxCooked = 113, kLinkIpv4 = 228;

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

// An IPv4 header of a datagram of `size` bytes (UDP, no options), with a
// valid checksum; a datagram shorter than 20 bytes is the header cut short.
std::vector<unsigned char> Datagram(uint32_t source, uint32_t destination, uint32_t size, uint16_t id) {
  std::vector<unsigned char> d(std::max(size, kHeaderSize), 0);
  d[0] = 0x45;
  uint16_t total = Swap16(static_cast<uint16_t>(size > 0xFFFF ? 0xFFFF : size));
  std::memcpy(&d[2], &total, 2);
  uint16_t ident = Swap16(id);
  std::memcpy(&d[4], &ident, 2);
  d[8] = 64;   // TTL
  d[9] = 17;   // UDP
  std::memcpy(&d[12], &source, 4);
  std::memcpy(&d[16], &destination, 4);
  uint32_t sum = 0;
  for (uint32_t i = 0; i < kHeaderSize; i += 2) sum += static_cast<uint32_t>(d[i] << 8 | d[i + 1]);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  uint16_t check = Swap16(static_cast<uint16_t>(~sum));
  std::memcpy(&d[10], &check, 2);
  d.resize(size);
  return d;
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
  // is no receiver.
  bool Refresh() {
    Arrived();
    Receivers(&receivers_);
    hidden_.clear();
    for (const Receiver& r : receivers_) hidden_.push_back(link::HiddenFrom(r.pid));
    Route route;
    routed_ = GetRoute(&route) == NO_ERROR && route.present;
    routeIndex_ = route.index;
    if (!receivers_.empty()) everReceived_ = true;
    return !receivers_.empty();
  }
  const std::vector<Receiver>& receivers() const { return receivers_; }

  // Sends one datagram to every receiver; `destination` 0 means each
  // receiver's own address.
  void Send(uint32_t source, uint32_t destination, uint32_t size) {
    Count(size);
    for (size_t i = 0; i < receivers_.size(); ++i) {
      const Receiver& r = receivers_[i];
      std::vector<unsigned char> d = Datagram(source, destination ? destination : r.addr, size, id_++);
      SendTo(i, d.data(), d.size());
    }
  }

  void SendRaw(const unsigned char* datagram, size_t size) {
    Count(size);
    for (size_t i = 0; i < receivers_.size(); ++i) SendTo(i, datagram, size);
  }

  void Report() {
    Arrived();
    std::printf("sent=%llu bytes=%llu receivers=%u", static_cast<unsigned long long>(sent_),
                static_cast<unsigned long long>(bytes_), static_cast<unsigned>(receivers_.size()));
    // Only under the firewall stand-in: what it kept from the receivers.
    if (hiddenCount_) std::printf(" hidden=%llu", static_cast<unsigned long long>(hiddenCount_));
    std::printf("\n");
  }
  int ExitCode() const { return everReceived_ ? 0 : 1; }

 private:
  // One datagram on the interface, counted with the others of the batch.
  void Count(size_t size) {
    if (!routed_ || receivers_.empty()) return;
    ++frames_;
    ipBytes_ += size;
  }
  void Arrived() {
    if (frames_) link::Deliver(routeIndex_, frames_, ipBytes_);
    frames_ = ipBytes_ = 0;
  }

  void SendTo(size_t receiver, const unsigned char* d, size_t size) {
    if (hidden_[receiver]) {
      ++hiddenCount_;
      return;
    }
    const Receiver& r = receivers_[receiver];
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = Swap16(r.port);
    to.sin_addr.s_addr = kLoopbackAddr;
    if (sendto(s_.Get(), reinterpret_cast<const char*>(d), static_cast<int>(size), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to) == static_cast<int>(size)) {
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
  uint64_t frames_ = 0, ipBytes_ = 0;  // come in since the last count
  uint64_t hiddenCount_ = 0;
  bool everReceived_ = false;
  uint16_t id_ = 1;
  uint64_t sent_ = 0, bytes_ = 0;
};

// Paces a feed: how many bytes may go out by now at `rate` bytes per second
// (0: no limit).
class Pace {
 public:
  explicit Pace(double rate) : rate_(rate), start_(GetTickCount64()) {}
  double Allowed() const {
    if (rate_ <= 0) return 1e300;
    return rate_ * static_cast<double>(GetTickCount64() - start_) / 1000.0 + 1;
  }
  double SecondsRun() const { return static_cast<double>(GetTickCount64() - start_) / 1000.0; }

 private:
  double rate_;
  ULONGLONG start_;
};

int PlainFeed(int argc, char** argv) {
  uint32_t source = 0, destination = 0;
  ParseDotted("203.0.113.5", &source);
  double size = 1500, count = -1, rate = 1000000, seconds = -1;
  for (int i = 2; i < argc; i += 2) {
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    std::string option = argv[i];
    bool ok = value != nullptr;
    if (!ok) return Usage();
    if (option == "--from") ok = ParseDotted(value, &source);
    else if (option == "--to") ok = ParseDotted(value, &destination);
    else if (option == "--size") ok = ParseNumber(value, &size) && size <= kMaxDatagram;
    else if (option == "--count") ok = ParseNumber(value, &count);
    else if (option == "--rate") ok = ParseNumber(value, &rate);
    else if (option == "--seconds") ok = ParseNumber(value, &seconds);
    else ok = false;
    if (!ok) return Usage();
  }
  Feeder feeder;
  if (!feeder.Open()) {
    std::fprintf(stderr, "lumvex-sim: no UDP socket (%d)\n", WSAGetLastError());
    return 1;
  }
  Pace pace(rate);
  uint64_t done = 0;
  double bytes = 0;
  uint32_t n = static_cast<uint32_t>(size);
  while ((count < 0 || done < count) && (seconds < 0 || pace.SecondsRun() < seconds)) {
    if (!feeder.Refresh() && count >= 0) break;  // a counted feed needs a receiver now
    while ((count < 0 || done < count) && bytes + n <= pace.Allowed()) {
      feeder.Send(source, destination, n);
      bytes += n;
      ++done;
    }
    if (count >= 0 && done >= count) break;
    Sleep(kBatchMs);
  }
  feeder.Report();
  return feeder.ExitCode();
}

// The steady feed of `make run`: paid and free datagrams of varied sizes at
// about the given rates, each rate wandering a little from second to second,
// and a few broadcasts that must not count.
int MixFeed(int argc, char** argv) {
  double paid = 30000, free = 120000;
  if (argc == 5) {
    if (!ParseNumber(argv[3], &paid) || !ParseNumber(argv[4], &free)) return Usage();
  } else if (argc != 3) {
    return Usage();
  }
  Feeder feeder;
  if (!feeder.Open()) return 1;
  std::mt19937 random(GetTickCount());
  std::uniform_int_distribution<uint32_t> sizes(60, 1500), host(1, 120), wander(85, 115), noise(0, 99);
  uint32_t paidNet = 0, freeNet = 0, broadcast = 0;
  ParseDotted("203.0.113.0", &paidNet);
  ParseDotted("10.20.30.0", &freeNet);
  double paidBudget = 0, freeBudget = 0;
  ULONGLONG last = GetTickCount64();
  double paidNow = paid, freeNow = free;
  for (uint32_t tick = 0;; ++tick) {
    Sleep(kBatchMs);
    ULONGLONG now = GetTickCount64();
    double elapsed = static_cast<double>(now - last) / 1000.0;
    last = now;
    if (tick % (1000 / kBatchMs) == 0) {
      paidNow = paid * wander(random) / 100.0;
      freeNow = free * wander(random) / 100.0;
    }
    if (!feeder.Refresh()) continue;
    paidBudget += paidNow * elapsed;
    freeBudget += freeNow * elapsed;
    auto emit = [&](double& budget, uint32_t net) {
      while (budget > 0) {
        uint32_t size = sizes(random);
        uint32_t source = net | (host(random) << 24);  // last octet (network order)
        feeder.Send(source, 0, size);
        budget -= size;
      }
    };
    emit(paidBudget, paidNet);
    emit(freeBudget, freeNet);
    if (noise(random) < 5) {
      broadcast = (feeder.receivers().front().addr & kRouteMask) | ~kRouteMask;
      feeder.Send(paidNet | (7u << 24), broadcast, sizes(random));
    }
  }
}

uint32_t Read32(const unsigned char* p, bool swap) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return swap ? (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24) : v;
}

// The IPv4 datagram in one captured frame (trimmed to its total length, so
// link padding is not counted), or nothing.
bool Ipv4Of(uint32_t link, const unsigned char* frame, uint32_t length, const unsigned char** datagram,
            uint32_t* size) {
  uint32_t at = 0;
  if (link == kLinkEthernet) {
    if (length < 14) return false;
    uint16_t type = static_cast<uint16_t>(frame[12] << 8 | frame[13]);
    at = 14;
    if (type == 0x8100 && length >= 18) {  // one VLAN tag
      type = static_cast<uint16_t>(frame[16] << 8 | frame[17]);
      at = 18;
    }
    if (type != 0x0800) return false;
  } else if (link == kLinkLinuxCooked) {
    if (length < 16 || (frame[14] << 8 | frame[15]) != 0x0800) return false;
    at = 16;
  } else if (link != kLinkRaw && link != kLinkIpv4) {
    return false;
  }
  if (length - at < kHeaderSize || (frame[at] >> 4) != 4) return false;
  uint32_t total = static_cast<uint32_t>(frame[at + 2] << 8 | frame[at + 3]);
  if (total < kHeaderSize || total > length - at || total > kMaxDatagram) return false;
  *datagram = frame + at;
  *size = total;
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
    if (Ipv4Of(link, &capture[at + 16], length, &datagram, &size)) {
      while (bytes + size > pace.Allowed()) Sleep(kBatchMs);
      feeder.SendRaw(datagram, size);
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
                               {"fail-rcvall", RcvallMode::kFailRcvall}};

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
    std::printf("receiver=%s port=%u pid=%lu\n", Dotted(r.addr).c_str(), r.port, static_cast<unsigned long>(r.pid));
  return 0;
}

int TrafficCommand(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[2], "mix") == 0) return MixFeed(argc, argv);
  if (argc >= 3 && std::strcmp(argv[2], "replay") == 0) return ReplayFeed(argc, argv);
  return PlainFeed(argc, argv);
}

}  // namespace sim
