// The listener's own cost per datagram: TrafficListener() against a bare
// loop that does only what any receiving loop must (receive, read the
// header, check the destination, look the source up, add the length), both
// over the same in-memory sockets (memorySockets.h) with the same datagrams,
// so that neither the system's receive nor its wake-ups are timed. IPv4 and
// IPv6 datagrams with their header, 64 and 1,500 bytes, sources drawn at
// random against 200,000 IPv4 and 50,000 IPv6 ranges. Beside them the
// listener with its paid datagrams not handed to the breakdown by network and
// port (traffic/paidSources.h): what the breakdown costs. The sources are
// 1,024 distinct networks, more than its counters, so that the summary
// replaces a counter at nearly every paid datagram, its worst case.
// A table of the figures side by side follows Google Benchmark's own output.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "memorySockets.h"
#include "traffic/freeRangeList.h"
#include "traffic/ipv6Datagram.h"
#include "traffic/paidSources.h"
#include "traffic/trafficListener.h"

namespace {

constexpr uint64_t kFlood = 500000;  // datagrams per flood: tens of milliseconds
constexpr int kRounds = 15;          // floods of each loop per case, alternating
constexpr size_t kDistinct = 1024;   // distinct datagrams a socket cycles through

uint32_t Swap(uint32_t v) { return __builtin_bswap32(v); }

const uint32_t kHost = Swap(0x0A000002);
const Ipv6Address kOwnV6{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};

enum Family { kV4 = 4, kV6 = 6 };

// As in trafficBench.cpp: /16 to /32, and IPv6 /19 to /64 in 2000::/4.
void FillRanges() {
  FreeRanges.Clear();
  std::mt19937 rng(7);
  for (int i = 0; i < 200000; ++i) {
    const int prefix = 16 + static_cast<int>(rng() % 17);
    const uint32_t mask = ~0u << (32 - prefix);
    FreeRanges.Append({Swap(static_cast<uint32_t>(rng()) & mask), Swap(mask)});
  }
  std::mt19937 rng6(5);
  for (int i = 0; i < 50000; ++i) {
    Ipv6Address a;
    for (auto& b : a) b = static_cast<uint8_t>(rng6());
    a[0] = static_cast<uint8_t>(0x20 | (a[0] & 0x0F));
    FreeRanges.AppendV6({a, 19 + static_cast<unsigned>(rng6() % 46)});
  }
}

// `networks`: the sources lie in that many /24 or /48 networks; 0: each its own.
std::vector<std::vector<unsigned char>> Datagrams(Family family, size_t length, unsigned networks) {
  std::mt19937 rng(99);
  std::vector<std::vector<unsigned char>> out;
  for (size_t i = 0; i < kDistinct; ++i) {
    std::vector<unsigned char> d(length, 0);
    if (family == kV4) {
      d[0] = 0x45;
      uint32_t source = static_cast<uint32_t>(rng());
      if (networks) source = (source & 0xFF000000) | (static_cast<uint32_t>(i % networks) << 8 | 0x0A);
      std::memcpy(&d[12], &source, 4);
      std::memcpy(&d[16], &kHost, 4);
    } else {
      d[0] = 0x60;
      d[4] = static_cast<unsigned char>((length - kIpv6HeaderSize) >> 8);
      d[5] = static_cast<unsigned char>(length - kIpv6HeaderSize);
      for (size_t b = 8; b < 24; ++b) d[b] = static_cast<unsigned char>(rng());
      if (networks) {
        d[8] = 0x20;
        d[9] = 0x01;
        d[12] = d[13] = 0;
        d[10] = 0xAA;
        d[11] = static_cast<unsigned char>(i % networks);
      }
      d[8] = static_cast<unsigned char>(0x20 | (d[8] & 0x0F));
      std::memcpy(&d[24], kOwnV6.data(), 16);
    }
    out.push_back(std::move(d));
  }
  return out;
}

// The bare loop: the same receive and lookup, counts kept in locals and
// handed over whenever the queue runs dry.
class BareLoop {
 public:
  BareLoop(Socket s, Family family) : s(s), family(family), worker([this] { Run(); }) {}
  ~BareLoop() {
    stop = true;
    memorySockets::Interrupt();
    worker.join();
  }
  uint64_t datagrams() const { return counted.load(std::memory_order_acquire); }
  uint64_t bytes() const { return paidBytes.load() + freeBytes.load(); }

 private:
  void Run() {
    std::vector<unsigned char> storage(65536 + 40);
    unsigned char* buffer = storage.data();
    uint64_t n = 0, paid = 0, free = 0;
    while (!stop) {
      ReceivedAddresses addresses;
      const int length = family == kV4
                             ? ReceiveNow(s, buffer, static_cast<int>(storage.size()))
                             : ReceiveAddressedNow(s, buffer, static_cast<int>(storage.size()), how, &addresses);
      if (length == kReceiveWouldBlock) {
        paidBytes.store(paid, std::memory_order_relaxed);
        freeBytes.store(free, std::memory_order_relaxed);
        counted.store(n, std::memory_order_release);
        memorySockets::WaitFor(s, stop);
        continue;
      }
      bool isFree;
      uint64_t counts = static_cast<uint64_t>(length);
      if (family == kV4) {
        uint32_t destination, source;
        std::memcpy(&destination, buffer + 16, 4);
        if (length < 20 || destination != kHost) continue;
        std::memcpy(&source, buffer + 12, 4);
        isFree = FreeRanges.IsFree(source);
      } else {
        Ipv6Datagram d;
        if (!ReadIpv6Datagram(buffer, static_cast<size_t>(length), addresses, &d) || d.destination != kOwnV6) continue;
        counts = d.length;
        isFree = FreeRanges.IsFreeV6(d.source);
      }
      (isFree ? free : paid) += counts;
      ++n;
    }
  }

  Socket s;
  Family family;
  AddressedReceive how{};
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> counted{0}, paidBytes{0}, freeBytes{0};
  std::thread worker;
};

// Polled now and then rather than spun on: a spinning reader would pull the
// listener's counters away from it each time it adds to them.
template <class Done>
void Until(Done done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Each round floods one loop and then the other (order alternating), so a
// change in the machine's load touches both alike; the figures are the
// medians over the rounds.
void BM_ListenerLoop(benchmark::State& state) {
  const Family family = static_cast<Family>(state.range(0));
  const size_t length = static_cast<size_t>(state.range(1));
  const unsigned networks = static_cast<unsigned>(state.range(2));
  FillRanges();
  const Socket bareSocket = memorySockets::Make(Datagrams(family, length, networks));
  const Socket listenerSocket = memorySockets::Make(Datagrams(family, length, networks));
  BareLoop bare(bareSocket, family);
  ResetListenerStop();
  std::thread listener(TrafficListener);
  ListenerBinding binding;
  if (family == kV4) {
    binding.v4 = listenerSocket;
    binding.v4Address.sin_family = AF_INET;
    binding.v4Address.sin_addr.s_addr = kHost;
  } else {
    binding.v6 = listenerSocket;
    binding.v6Addresses = {kOwnV6};
  }
  PublishListenerSockets(binding);

  using Clock = std::chrono::steady_clock;
  std::vector<double> bareNs, listenerNs, ratios, withoutNs, breakdownRatios;
  auto floodBare = [&] {
    const uint64_t target = bare.datagrams() + kFlood;
    const auto t = Clock::now();
    memorySockets::Feed(bareSocket, kFlood);
    Until([&] { return bare.datagrams() >= target; });
    return std::chrono::duration<double, std::nano>(Clock::now() - t).count() / kFlood;
  };
  auto floodListener = [&] {
    const uint64_t target = Traffic.datagrams.load() + kFlood;
    const auto t = Clock::now();
    memorySockets::Feed(listenerSocket, kFlood);
    Until([&] { return Traffic.datagrams.load() >= target; });
    return std::chrono::duration<double, std::nano>(Clock::now() - t).count() / kFlood;
  };
  auto floodWithout = [&] {
    FeedPaidSources(false);
    const double ns = floodListener();
    FeedPaidSources(true);
    return ns;
  };
  bool bareFirst = true;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      double b, l, w;
      if (bareFirst) {
        b = floodBare();
        l = floodListener();
        w = floodWithout();
      } else {
        w = floodWithout();
        l = floodListener();
        b = floodBare();
      }
      bareFirst = !bareFirst;
      bareNs.push_back(b);
      listenerNs.push_back(l);
      withoutNs.push_back(w);
      ratios.push_back(l / b);
      breakdownRatios.push_back(l / w);
    }
  }
  WithdrawListenerSockets();
  RequestListenerStop();
  listener.join();
  FreeRanges.Clear();
  state.counters["bare_ns"] = Median(bareNs);
  state.counters["listener_ns"] = Median(listenerNs);
  state.counters["ratio"] = Median(ratios);
  state.counters["without_ns"] = Median(withoutNs);
  state.counters["breakdown_ratio"] = Median(breakdownRatios);
}

struct Figures : benchmark::ConsoleReporter {
  std::map<std::string, benchmark::UserCounters> counters;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Iteration) counters[r.run_name.args] = r.counters;
    ConsoleReporter::ReportRuns(runs);
  }
};

void PrintTable(Figures& f) {
  std::printf("\nThe listener loop against a bare loop with the same receive and lookup, over in-memory\n");
  std::printf("sockets (ns per datagram, medians of %d floods of %llu; ratio: the median of the rounds')\n", kRounds,
              static_cast<unsigned long long>(kFlood));
  std::printf("(without: the listener with the breakdown by network and port off; breakdown: listener / without)\n");
  std::printf("%8s %8s %8s %12s %12s %10s %12s %10s\n", "networks", "family", "bytes", "bare loop", "listener", "ratio",
              "without", "breakdown");
  std::printf("(networks: the sources' distinct /24 or /48 networks, \"each\": every datagram its own)\n");
  for (int networks : {0, 16})
    for (int family : {4, 6})
      for (int size : {64, 1500}) {
        auto it = f.counters.find(std::to_string(family) + "/" + std::to_string(size) + "/" + std::to_string(networks));
        if (it == f.counters.end()) continue;
        benchmark::UserCounters& c = it->second;
        std::printf("%8s %8s %8d %12.1f %12.1f %9.2fx %12.1f %9.2fx\n", networks ? "16" : "each",
                    family == 4 ? "IPv4" : "IPv6", size, c["bare_ns"].value, c["listener_ns"].value, c["ratio"].value,
                    c["without_ns"].value, c["breakdown_ratio"].value);
      }
}

}  // namespace

BENCHMARK(BM_ListenerLoop)
    ->ArgsProduct({{kV4, kV6}, {64, 1500}, {0, 16}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Figures figures;
  benchmark::RunSpecifiedBenchmarks(&figures);
  PrintTable(figures);
  benchmark::Shutdown();
  return 0;
}
