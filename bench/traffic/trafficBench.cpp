// The free-range lookup against the in-order scan under a lock, filling the
// list, and the listener loop against a bare receive loop over a socketpair.
// A table of the figures side by side follows Google Benchmark's own output.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "heapCounter.h"
#include "traffic/freeRangeList.h"
#include "traffic/trafficListener.h"

namespace {

constexpr int kSizes[] = {10, 1000, 200000};

uint32_t Swap(uint32_t v) { return __builtin_bswap32(v); }  // host order to network order here

// Well-formed ranges of /16 to /32, as range files of exchanges and
// countries hold them.
std::vector<FreeRange> RandomRanges(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<FreeRange> ranges;
  for (int i = 0; i < n; ++i) {
    int prefix = 16 + static_cast<int>(rng() % 17);
    uint32_t mask = ~0u << (32 - prefix);
    ranges.push_back({Swap(static_cast<uint32_t>(rng()) & mask), Swap(mask)});
  }
  return ranges;
}

std::vector<uint32_t> RandomAddresses() {
  std::mt19937 rng(99);
  std::vector<uint32_t> a(1 << 16);
  for (uint32_t& x : a) x = static_cast<uint32_t>(rng());
  return a;
}

// The reference: records in order, scanned under a lock.
struct ScanList {
  std::mutex lock;
  std::vector<FreeRange> records;
  void Append(FreeRange r) {
    std::lock_guard g(lock);
    records.push_back(r);
  }
  bool IsFree(uint32_t address) {
    std::lock_guard g(lock);
    return ScanIsFree(records, address);
  }
};

void BM_IsFree_Scan(benchmark::State& state) {
  ScanList list;
  for (FreeRange r : RandomRanges(static_cast<int>(state.range(0)), 7)) list.Append(r);
  std::vector<uint32_t> addresses = RandomAddresses();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(list.IsFree(addresses[i++ & 0xFFFF]));
}

void BM_IsFree_Index(benchmark::State& state) {
  FreeRangeList list;
  for (FreeRange r : RandomRanges(static_cast<int>(state.range(0)), 7)) list.Append(r);
  std::vector<uint32_t> addresses = RandomAddresses();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(list.IsFree(addresses[i++ & 0xFFFF]));
}

// Clear and refill with 200,000 ranges, as the set-up does from a large file.
template <class List>
void BM_Fill(benchmark::State& state) {
  std::vector<FreeRange> ranges = RandomRanges(200000, 8);
  for (auto _ : state) {
    List list;
    for (FreeRange r : ranges) list.Append(r);
    benchmark::DoNotOptimize(list.IsFree(ranges[0].net));
  }
}
void BM_Fill_Scan(benchmark::State& state) { BM_Fill<ScanList>(state); }
void BM_Fill_Index(benchmark::State& state) { BM_Fill<FreeRangeList>(state); }

// --- receive loops -----------------------------------------------------------

constexpr int kFloodPackets = 200000;
constexpr int kSenders = 2;  // more than one, so the receiving side is the bottleneck
const uint32_t kHost = Swap(0x0A000002);

std::vector<unsigned char> FloodPacket(size_t length, uint32_t source) {
  std::vector<unsigned char> p(length, 0);
  p[0] = 0x45;
  std::memcpy(&p[12], &source, 4);
  std::memcpy(&p[16], &kHost, 4);
  return p;
}

// Sends kFloodPackets datagrams from kSenders threads (blocking sends) and
// waits until `counted` reports all their bytes.
template <class Counted>
void Flood(int sender, const std::vector<unsigned char>& packet, Counted counted) {
  uint64_t start = counted();
  std::vector<std::thread> senders;
  for (int t = 0; t < kSenders; ++t) {
    senders.emplace_back([&] {
      for (int i = 0; i < kFloodPackets / kSenders; ++i) send(sender, packet.data(), packet.size(), MSG_NOSIGNAL);
    });
  }
  for (std::thread& t : senders) t.join();
  const uint64_t target = start + uint64_t{kFloodPackets} * packet.size();
  while (counted() < target) std::this_thread::yield();
}

// The bare loop: one blocking receive per datagram, nothing else.
class BareLoop {
 public:
  explicit BareLoop(int fd) : fd(fd), worker([this] { Run(); }) {}
  ~BareLoop() { worker.join(); }
  void Stop(int sender, const std::vector<unsigned char>& wake) {
    running = false;
    send(sender, wake.data(), wake.size(), 0);
  }
  uint64_t bytes() const { return bytesSeen.load(std::memory_order_relaxed); }

 private:
  void Run() {
    std::vector<unsigned char> buffer(65536);
    while (running.load(std::memory_order_relaxed)) {
      ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
      if (n > 0) bytesSeen.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
    }
  }
  int fd;
  std::atomic<bool> running{true};
  std::atomic<uint64_t> bytesSeen{0};
  std::thread worker;
};

// Both receivers run side by side, each on its own socketpair, and each
// iteration floods one then the other (order alternating), so a change in
// the machine's load affects both alike.
void BM_Receive(benchmark::State& state) {
  int bareFds[2], listenerFds[2];
  if (socketpair(AF_UNIX, SOCK_DGRAM, 0, bareFds) != 0 || socketpair(AF_UNIX, SOCK_DGRAM, 0, listenerFds) != 0) {
    return state.SkipWithError("socketpair");
  }
  // The largest list the lookup will see, and a source inside none of it.
  FreeRanges.Clear();
  for (FreeRange r : RandomRanges(200000, 7)) FreeRanges.Append(r);
  uint32_t source = 0x01010101;
  while (FreeRanges.IsFree(source)) ++source;
  std::vector<unsigned char> packet = FloodPacket(static_cast<size_t>(state.range(0)), source);

  BareLoop bare(bareFds[0]);
  ResetListenerStop();
  std::thread listener(TrafficListener);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = kHost;
  PublishListenerSocket(listenerFds[0], address);

  using Clock = std::chrono::steady_clock;
  Clock::duration bareTime{}, listenerTime{};
  auto floodBare = [&] {
    auto t = Clock::now();
    Flood(bareFds[1], packet, [&] { return bare.bytes(); });
    bareTime += Clock::now() - t;
  };
  auto floodListener = [&] {
    auto t = Clock::now();
    Flood(listenerFds[1], packet, [] { return Traffic.paid.load() + Traffic.free.load(); });
    listenerTime += Clock::now() - t;
  };
  bool bareFirst = true;
  for (auto _ : state) {
    if (bareFirst) {
      floodBare();
      floodListener();
    } else {
      floodListener();
      floodBare();
    }
    bareFirst = !bareFirst;
  }

  WithdrawListenerSockets();
  RequestListenerStop();
  listener.join();
  bare.Stop(bareFds[1], packet);
  for (int fd : {bareFds[0], bareFds[1], listenerFds[0], listenerFds[1]}) close(fd);
  FreeRanges.Clear();

  double packets = static_cast<double>(state.iterations()) * kFloodPackets;
  double bareSeconds = std::chrono::duration<double>(bareTime).count();
  double listenerSeconds = std::chrono::duration<double>(listenerTime).count();
  state.counters["bare_pps"] = packets / bareSeconds;
  state.counters["listener_pps"] = packets / listenerSeconds;
  state.counters["ratio"] = bareSeconds / listenerSeconds;
}

// --- side-by-side table --------------------------------------------------------

struct Figures : benchmark::ConsoleReporter {
  std::map<std::string, std::vector<double>> secondsPerIteration;  // one per repetition
  std::map<std::string, benchmark::UserCounters> counters;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
      std::string name = r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
      secondsPerIteration[name].push_back(r.real_accumulated_time / static_cast<double>(r.iterations));
      counters[name] = r.counters;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The median over the repetitions: other work on the machine makes single
  // runs of the lookup vary by a quarter.
  double Get(const std::string& name) const {
    auto it = secondsPerIteration.find(name);
    if (it == secondsPerIteration.end()) return 0;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
};

void PrintTable(const Figures& f) {
  std::printf("\nFreeRangeList::IsFree, random addresses (ns per lookup, median of 5)\n");
  std::printf("%10s %14s %14s %10s %16s\n", "ranges", "scan+lock", "index", "speed-up", "index vs N=10");
  double base = f.Get("BM_IsFree_Index/10");
  for (int n : kSizes) {
    double scan = f.Get("BM_IsFree_Scan/" + std::to_string(n)) * 1e9;
    double index = f.Get("BM_IsFree_Index/" + std::to_string(n)) * 1e9;
    if (scan == 0 || index == 0) continue;
    std::printf("%10d %14.1f %14.1f %9.2fx %15.2fx\n", n, scan, index, scan / index, index / (base * 1e9));
  }
  double fillScan = f.Get("BM_Fill_Scan"), fillIndex = f.Get("BM_Fill_Index");
  if (fillScan > 0 && fillIndex > 0) {
    std::printf("\nFilling 200,000 ranges (ms): plain list %.1f, indexed list %.1f (%.1fx)\n", fillScan * 1e3,
                fillIndex * 1e3, fillIndex / fillScan);
  }
  // What the lists hold on the heap once filled, counted the same way for both.
  std::printf("\nPeak heap while appending (KB)\n%10s %14s %14s\n", "ranges", "plain list", "indexed list");
  for (int n : {16, 1000, 200000}) {
    std::vector<FreeRange> ranges = RandomRanges(n, 7);
    HeapCountStart();
    size_t plain, indexed;
    {
      ScanList list;
      for (FreeRange r : ranges) list.Append(r);
      plain = HeapCountStop();
    }
    HeapCountStart();
    {
      FreeRangeList list;
      for (FreeRange r : ranges) list.Append(r);
      indexed = HeapCountStop();
    }
    std::printf("%10d %14.1f %14.1f\n", n, plain / 1024.0, indexed / 1024.0);
  }
  std::printf("\nReceiving a flood over a socketpair (packets per second)\n");
  std::printf("%10s %14s %14s %10s\n", "bytes", "bare loop", "listener", "ratio");
  for (int size : {64, 1500}) {
    auto it = f.counters.find("BM_Receive/" + std::to_string(size));
    if (it == f.counters.end()) continue;
    benchmark::UserCounters c = it->second;
    std::printf("%10d %14.0f %14.0f %9.1f%%\n", size, c["bare_pps"].value, c["listener_pps"].value,
                100.0 * c["ratio"].value);
  }
}

}  // namespace

BENCHMARK(BM_IsFree_Scan)->Arg(10)->Arg(1000)->Arg(200000)->Repetitions(5);
BENCHMARK(BM_IsFree_Index)->Arg(10)->Arg(1000)->Arg(200000)->Repetitions(5);
BENCHMARK(BM_Fill_Scan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill_Index)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Receive)->Arg(64)->Arg(1500)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(4.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Figures figures;
  benchmark::RunSpecifiedBenchmarks(&figures);
  PrintTable(figures);
  benchmark::Shutdown();
  return 0;
}
