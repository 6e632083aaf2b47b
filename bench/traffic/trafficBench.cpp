// The free-range lookup against the in-order scan under a lock and against
// std::upper_bound over the ranges joined into sorted intervals, for both
// families; filling the list and what it holds on the heap; and the listener
// loop against a bare receive loop over a socketpair.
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
#include "platform/ipv6Address.h"
#include "traffic/freeRangeList.h"
#include "traffic/trafficListener.h"

namespace {

// The rows of the first table. They have to match the Arg values registered for the scan and the
// index, since a size without figures gets no row.
constexpr int kSizes[] = {10, 1000, 200000};

uint32_t Swap(uint32_t v) { return __builtin_bswap32(v); }  // host order to network order here

// Well-formed ranges of /16 to /32, as range files of exchanges and
// countries hold them.
std::vector<FreeRange> RandomRanges(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<FreeRange> ranges;
  for (int i = 0; i < n; ++i) {
    // Prefixes run from 16 to 32, so the shift below is 16 down to 0 and never the undefined 32. A
    // /24 gives ~0u << 8, that is 0xFFFFFF00.
    int prefix = 16 + static_cast<int>(rng() % 17);
    uint32_t mask = ~0u << (32 - prefix);
    ranges.push_back({Swap(static_cast<uint32_t>(rng()) & mask), Swap(mask)});
  }
  return ranges;
}

// 65,536 addresses, a power of two, so the benchmarks can cycle through them with `i++ & 0xFFFF`
// instead of a division. The fixed seed gives each benchmark the same sequence.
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

// Seed 7 here and in the index and upper_bound benchmarks gives all three the same ranges, so
// their figures differ by the method of lookup and not by the data.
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

// --- IPv6 and the plain sorted search ---------------------------------------

constexpr int kV6Ranges = 50000;
constexpr unsigned kV6Shortest = 19;  // 46 lengths, /19 to /64, as allocations run
constexpr unsigned kV6Longest = 64;

// Nets in 2000::/4 with host bits set, as files sometimes write them.
std::vector<FreeRangeV6> RandomRangesV6(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<FreeRangeV6> ranges;
  for (int i = 0; i < n; ++i) {
    Ipv6Address a;
    for (auto& b : a) b = static_cast<uint8_t>(rng());
    a[0] = static_cast<uint8_t>(0x20 | (a[0] & 0x0F));
    // The remainder is taken over 64 - 19 + 1 = 46 values, so both the shortest and the longest
    // length can occur.
    ranges.push_back({a, kV6Shortest + static_cast<unsigned>(rng() % (kV6Longest - kV6Shortest + 1))});
  }
  return ranges;
}

// Half inside a listed range, half anywhere in 2000::/4.
std::vector<Ipv6Address> RandomAddressesV6(const std::vector<FreeRangeV6>& ranges) {
  std::mt19937 rng(98);
  std::vector<Ipv6Address> out(1 << 16);
  for (Ipv6Address& a : out) {
    for (auto& b : a) b = static_cast<uint8_t>(rng());
    if (rng() % 2) {
      // The remainder needs a non-empty `ranges`.
      const FreeRangeV6& r = ranges[rng() % ranges.size()];
      // Overwrites the leading prefixLength bits with those of the range and leaves the random
      // rest. For a /19 that is bytes 0 and 1 and the top three bits of byte 2; the last step, bit
      // 18, has the mask 0x80 >> 2 = 0x20.
      for (unsigned bit = 0; bit < r.prefixLength; ++bit) {
        const uint8_t m = static_cast<uint8_t>(0x80u >> (bit % 8));
        a[bit / 8] = static_cast<uint8_t>((a[bit / 8] & ~m) | (r.net[bit / 8] & m));
      }
    } else {
      a[0] = static_cast<uint8_t>(0x20 | (a[0] & 0x0F));
    }
  }
  return out;
}

using Wide = std::pair<uint64_t, uint64_t>;  // an IPv6 address as a number

// Folds the bytes in most significant first, eight to each half, so that comparing two pairs
// orders them as the addresses themselves are ordered. The sorted search depends on that.
Wide WideOf(const Ipv6Address& a) {
  Wide w{0, 0};
  for (int i = 0; i < 8; ++i) w.first = w.first << 8 | a[i];
  for (int i = 8; i < 16; ++i) w.second = w.second << 8 | a[i];
  return w;
}

// Sorted disjoint intervals, adjacent ones joined: starts and ends apart.
template <class Key>
struct Joined {
  std::vector<Key> starts, ends;
  // After sorting by start, an interval can only touch or overlap the last one kept, so a single
  // pass joins them all. [10,19], [15,30] and [31,40] become [10,40]: 15 lies inside the first,
  // and 31 is next to 30.
  explicit Joined(std::vector<std::pair<Key, Key>> v) {
    std::sort(v.begin(), v.end());
    for (const auto& [first, last] : v) {
      // Next wraps to zero after the highest key, but then the first test has already held, since
      // no start lies above that key. The max below keeps the longer end when one interval lies
      // wholly inside another.
      if (!ends.empty() && (first <= ends.back() || first == Next(ends.back()))) {
        ends.back() = std::max(ends.back(), last);
      } else {
        starts.push_back(first);
        ends.push_back(last);
      }
    }
  }
  static uint32_t Next(uint32_t k) { return k + 1; }
  // Carries into the upper half when the lower one is all ones.
  static Wide Next(Wide k) { return {k.first + (k.second == ~0ull), k.second + 1}; }
  bool Contains(const Key& k) const {
    // i counts the starts not above k, so interval i - 1 is the only one that can hold it. With
    // [10,40] and [50,60], 45 gives i = 1 and fails against the end 40, while 5 gives i = 0 and
    // lies before them all.
    size_t i = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), k) - starts.begin());
    return i != 0 && k <= ends[i - 1];
  }
};

Joined<uint32_t> JoinedV4(const std::vector<FreeRange>& ranges) {
  std::vector<std::pair<uint32_t, uint32_t>> v;
  for (FreeRange r : ranges) {
    uint32_t net = Swap(r.net), mask = Swap(r.mask);
    v.push_back({net, net | ~mask});
  }
  return Joined<uint32_t>(std::move(v));
}

Joined<Wide> JoinedV6(const std::vector<FreeRangeV6>& ranges) {
  std::vector<std::pair<Wide, Wide>> v;
  for (const FreeRangeV6& r : ranges) {
    Wide w = WideOf(r.net);
    // The host bits are split over the two halves, with cases of their own where a shift by 64
    // would be undefined. A /19 has 109 host bits: the low 45 of the upper half and the whole
    // lower half. A /64 has 64: none of the upper half and all of the lower.
    unsigned hostBits = 128 - r.prefixLength;
    uint64_t hiHost = hostBits >= 64 ? (hostBits >= 128 ? ~0ull : (1ull << (hostBits - 64)) - 1) : 0;
    uint64_t loHost = hostBits >= 64 ? ~0ull : (hostBits == 0 ? 0 : (1ull << hostBits) - 1);
    // The generated nets have random host bits, which have to go before the net can serve as the
    // start of its interval.
    w.first &= ~hiHost;
    w.second &= ~loHost;
    v.push_back({w, {w.first | hiHost, w.second | loHost}});
  }
  return Joined<Wide>(std::move(v));
}

void BM_IsFree_UpperBound(benchmark::State& state) {
  Joined<uint32_t> joined = JoinedV4(RandomRanges(static_cast<int>(state.range(0)), 7));
  std::vector<uint32_t> addresses = RandomAddresses();
  // The same addresses as the index is asked for, turned to host order before the timed loop so
  // that the conversion isn't counted.
  for (uint32_t& a : addresses) a = Swap(a);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(joined.Contains(addresses[i++ & 0xFFFF]));
}

void BM_IsFreeV6_Index(benchmark::State& state) {
  std::vector<FreeRangeV6> ranges = RandomRangesV6(static_cast<int>(state.range(0)), 5);
  FreeRangeList list;
  for (const FreeRangeV6& r : ranges) list.AppendV6(r);
  // Built from the same ranges and seed as in the upper_bound benchmark, so both answer the same
  // mix of listed and random addresses.
  std::vector<Ipv6Address> addresses = RandomAddressesV6(ranges);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(list.IsFreeV6(addresses[i++ & 0xFFFF]));
}

void BM_IsFreeV6_UpperBound(benchmark::State& state) {
  std::vector<FreeRangeV6> ranges = RandomRangesV6(static_cast<int>(state.range(0)), 5);
  Joined<Wide> joined = JoinedV6(ranges);
  std::vector<Wide> addresses;
  // Converted ahead of the loop, so the search is timed without the folding of 16 bytes.
  for (const Ipv6Address& a : RandomAddressesV6(ranges)) addresses.push_back(WideOf(a));
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(joined.Contains(addresses[i++ & 0xFFFF]));
}

// Clear and refill with 200,000 ranges, as the set-up does from a large file.
template <class List>
void BM_Fill(benchmark::State& state) {
  // Generated once, outside the loop. The list is built and destroyed inside it, so its
  // allocations and their release are part of the time.
  std::vector<FreeRange> ranges = RandomRanges(200000, 8);
  for (auto _ : state) {
    List list;
    for (FreeRange r : ranges) list.Append(r);
    // One lookup ends the fill, so that work a list puts off until it is asked is timed as well.
    benchmark::DoNotOptimize(list.IsFree(ranges[0].net));
  }
}
// The same while the listener asks after every append, as it may while the
// set-up reads a file (the worst case: new records are folded in as it asks).
void BM_FillAsked_Index(benchmark::State& state) {
  std::vector<FreeRange> ranges = RandomRanges(200000, 8);
  for (auto _ : state) {
    FreeRangeList list;
    for (FreeRange r : ranges) {
      list.Append(r);
      benchmark::DoNotOptimize(list.IsFree(r.net));
    }
  }
}
// Plain functions around the template, so that the registered names are the ones PrintTable looks
// up.
void BM_Fill_Scan(benchmark::State& state) { BM_Fill<ScanList>(state); }
void BM_Fill_Index(benchmark::State& state) { BM_Fill<FreeRangeList>(state); }

// --- receive loops -----------------------------------------------------------

constexpr int kFloodPackets = 200000;
constexpr int kSenders = 2;  // more than one, so the receiving side is the bottleneck
const uint32_t kHost = Swap(0x0A000002);

// The least a datagram needs here: version 4 with a header of five 32-bit words, the source at
// offset 12 and the destination at 16. The other bytes stay zero. `length` has to be at least 20
// for both addresses to fit.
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
  // The counters run on from flood to flood, so the target is set relative to what they show
  // before the first send.
  uint64_t start = counted();
  std::vector<std::thread> senders;
  for (int t = 0; t < kSenders; ++t) {
    senders.emplace_back([&] {
      for (int i = 0; i < kFloodPackets / kSenders; ++i) send(sender, packet.data(), packet.size(), MSG_NOSIGNAL);
    });
  }
  for (std::thread& t : senders) t.join();
  // For 64-byte packets the target is 12,800,000 bytes above the start. Joining the senders is not
  // enough, as sent datagrams may still be queued; the flood ends when the receiver has counted
  // them.
  const uint64_t target = start + uint64_t{kFloodPackets} * packet.size();
  while (counted() < target) std::this_thread::yield();
}

// The bare loop: one blocking receive per datagram, nothing else.
class BareLoop {
 public:
  explicit BareLoop(int fd) : fd(fd), worker([this] { Run(); }) {}
  // Joins without asking the thread to end, so Stop has to be called first; otherwise this waits
  // on a thread blocked in recv.
  ~BareLoop() { worker.join(); }
  void Stop(int sender, const std::vector<unsigned char>& wake) {
    // The flag goes down before the datagram is sent. The other way round, the thread could take
    // the datagram, still find the flag up and block again with nothing left to wake it.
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
  // Declared last, so that the descriptor, the flag and the count are initialised before the
  // thread that uses them starts.
  std::thread worker;
};

// Both receivers run side by side, each on its own socketpair, and each
// iteration floods one then the other (order alternating), so a change in
// the machine's load affects both alike.
void BM_Receive(benchmark::State& state) {
  int bareFds[2], listenerFds[2];
  // Datagram sockets keep packet boundaries, so one receive takes one packet. In both pairs, end 0
  // receives and end 1 sends.
  if (socketpair(AF_UNIX, SOCK_DGRAM, 0, bareFds) != 0 || socketpair(AF_UNIX, SOCK_DGRAM, 0, listenerFds) != 0) {
    return state.SkipWithError("socketpair");
  }
  // The largest list the lookup will see, and a source inside none of it.
  FreeRanges.Clear();
  for (FreeRange r : RandomRanges(200000, 7)) FreeRanges.Append(r);
  // 0x01010101 reads the same in either byte order. The search goes up from there until the list
  // says no, and that source is then used for all the packets.
  uint32_t source = 0x01010101;
  while (FreeRanges.IsFree(source)) ++source;
  std::vector<unsigned char> packet = FloodPacket(static_cast<size_t>(state.range(0)), source);

  BareLoop bare(bareFds[0]);
  // The case before this one ended by requesting a stop, so the request is reset before the new
  // thread starts.
  ResetListenerStop();
  std::thread listener(TrafficListener);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The same address as the destination FloodPacket writes.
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
    // Paid and free bytes are added up, so the end of the flood doesn't depend on how the source
    // is classed.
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

  // The listener is joined before its sockets are closed and the ranges cleared, as it uses both
  // while it runs. The packet passed to Stop adds to the bare loop's count, but the timing is over
  // by then.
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
  // Both loops received the same number of packets, so the inverse ratio of the times is the ratio
  // of the rates: 2.0 s bare against 2.5 s gives 0.8, printed as 80.0%.
  state.counters["ratio"] = bareSeconds / listenerSeconds;
}

// --- side-by-side table --------------------------------------------------------

struct Figures : benchmark::ConsoleReporter {
  std::map<std::string, std::vector<double>> secondsPerIteration;  // one per repetition
  std::map<std::string, benchmark::UserCounters> counters;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // With repetitions the library also reports aggregates such as the mean; they are left out
      // here so that Get takes its median from single runs. The test for zero iterations guards
      // the division below.
      if (r.error_occurred || r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
      // Put together from function and arguments alone, because the full name also carries parts
      // such as the repetitions or the time type, and the table's lookups would then miss.
      std::string name = r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
      secondsPerIteration[name].push_back(r.real_accumulated_time / static_cast<double>(r.iterations));
      // The last repetition's counters replace earlier ones, whereas the times are collected.
      counters[name] = r.counters;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The median over the repetitions: other work on the machine makes single
  // runs of the lookup vary by a quarter.
  double Get(const std::string& name) const {
    auto it = secondsPerIteration.find(name);
    // Zero stands for a benchmark that didn't run, for instance because a filter left it out; the
    // rows that need it are then skipped. Five repetitions give the third smallest value, a single
    // run gives its own.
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
    // Times are kept in seconds, so 1e9 turns them into nanoseconds here and 1e3 turns the fills
    // into milliseconds below.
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
  if (double asked = f.Get("BM_FillAsked_Index"); asked > 0) {
    std::printf("Filling 200,000 ranges asked after every append (ms): %.1f\n", asked * 1e3);
  }
  std::printf("\nAgainst std::upper_bound over the ranges joined into sorted intervals (no lock; ns)\n");
  std::printf("%24s %12s %12s %10s\n", "", "index", "upper_bound", "ratio");
  double v4 = f.Get("BM_IsFree_Index/200000") * 1e9, v4Bound = f.Get("BM_IsFree_UpperBound/200000") * 1e9;
  double v6 = f.Get("BM_IsFreeV6_Index/" + std::to_string(kV6Ranges)) * 1e9;
  double v6Bound = f.Get("BM_IsFreeV6_UpperBound/" + std::to_string(kV6Ranges)) * 1e9;
  if (v4 > 0 && v4Bound > 0) std::printf("%24s %12.1f %12.1f %9.2fx\n", "IPv4, 200,000", v4, v4Bound, v4 / v4Bound);
  if (v6 > 0 && v6Bound > 0) {
    std::printf("%24s %12.1f %12.1f %9.2fx\n", "IPv6, 50,000, 46 lengths", v6, v6Bound, v6 / v6Bound);
  }
  if (v4 > 0 && v6 > 0) std::printf("IPv6 at 50,000 against IPv4 at 200,000: %.2fx\n", v6 / v4);
  // What the lists hold on the heap, counted the same way for both: filled,
  // then asked once, as the listener asks after the set-up.
  std::printf("\nPeak heap, filling then one lookup (KB)\n%24s %14s %14s %10s\n", "ranges", "plain list",
              "indexed list", "ratio");
  auto row = [](const char* name, size_t plain, size_t indexed) {
    std::printf("%24s %14.1f %14.1f %9.2fx\n", name, plain / 1024.0, indexed / 1024.0,
                static_cast<double>(indexed) / static_cast<double>(plain));
  };
  for (int n : {10, 1000, 200000}) {
    // Made before counting starts, so the source data isn't part of the figure; what is allocated
    // between start and stop belongs to the list under test.
    std::vector<FreeRange> ranges = RandomRanges(n, 7);
    HeapCountStart();
    size_t plain, indexed;
    {
      ScanList list;
      for (FreeRange r : ranges) list.Append(r);
      benchmark::DoNotOptimize(list.IsFree(1));
      // Read while the list is still alive, with the lookup already done, so what the first
      // question allocates is included.
      plain = HeapCountStop();
    }
    HeapCountStart();
    {
      FreeRangeList list;
      for (FreeRange r : ranges) list.Append(r);
      benchmark::DoNotOptimize(list.IsFree(1));
      indexed = HeapCountStop();
    }
    row(("IPv4, " + std::to_string(n)).c_str(), plain, indexed);
  }
  {
    std::vector<FreeRangeV6> ranges = RandomRangesV6(kV6Ranges, 5);
    HeapCountStart();
    size_t plain, indexed;
    {
      // A bare vector is the plain counterpart here, as ScanList holds IPv4 ranges only.
      std::vector<FreeRangeV6> list;
      for (const FreeRangeV6& r : ranges) list.push_back(r);
      benchmark::DoNotOptimize(ScanIsFreeV6(list, Ipv6Address{}));
      plain = HeapCountStop();
    }
    HeapCountStart();
    {
      FreeRangeList list;
      for (const FreeRangeV6& r : ranges) list.AppendV6(r);
      benchmark::DoNotOptimize(list.IsFreeV6(Ipv6Address{}));
      indexed = HeapCountStop();
    }
    row("IPv6, 50,000", plain, indexed);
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

// Five repetitions each, which is what the medians in the table are taken over.
BENCHMARK(BM_IsFree_Scan)->Arg(10)->Arg(1000)->Arg(200000)->Repetitions(5);
BENCHMARK(BM_IsFree_Index)->Arg(10)->Arg(1000)->Arg(200000)->Repetitions(5);
BENCHMARK(BM_IsFree_UpperBound)->Arg(200000)->Repetitions(5);
BENCHMARK(BM_IsFreeV6_Index)->Arg(kV6Ranges)->Repetitions(5);
BENCHMARK(BM_IsFreeV6_UpperBound)->Arg(kV6Ranges)->Repetitions(5);
BENCHMARK(BM_Fill_Scan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill_Index)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillAsked_Index)->Unit(benchmark::kMillisecond);
// Sending and receiving happen on other threads, so wall-clock time is used; the CPU time of the
// benchmark's own thread would leave most of the work out.
BENCHMARK(BM_Receive)->Arg(64)->Arg(1500)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(4.0);

// Written out instead of using the library's ready-made main, because the table needs the
// reporter's collected figures after the last benchmark has run.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Figures figures;
  benchmark::RunSpecifiedBenchmarks(&figures);
  PrintTable(figures);
  benchmark::Shutdown();
  return 0;
}
