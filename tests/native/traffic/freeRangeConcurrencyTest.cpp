// Lookups from several threads while the list is cleared and refilled. Run
// under ThreadSanitizer as well: a lookup that read an index a writer was
// replacing or freeing shows there as a race (and under ASan as a use after
// free), and here as a wrong answer.
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "traffic/freeRangeList.h"

namespace {

constexpr int kReaders = 3;
constexpr int kRounds = 60;

uint32_t Swap(uint32_t v) { return __builtin_bswap32(v); }

// Ranges inside 10.0.0.0/8 and 2001:db8::/32; the probes outside them are
// never free, whatever a round holds.
struct Round {
  std::vector<FreeRange> v4;
  std::vector<FreeRangeV6> v6;
};

Round MakeRound(std::mt19937& rng) {
  Round r;
  // Some rounds stay short (only scanned), most are folded into intervals.
  const size_t n = rng() % 4 == 0 ? rng() % 12 : 20 + rng() % 300;
  for (size_t i = 0; i < n; ++i) {
    const int prefix = 12 + static_cast<int>(rng() % 21);
    const uint32_t mask = ~0u << (32 - prefix);
    r.v4.push_back({Swap((0x0A000000u | (static_cast<uint32_t>(rng()) & 0x00FFFFFFu)) & mask), Swap(mask)});
    Ipv6Address a{0x20, 0x01, 0x0d, 0xb8};
    for (size_t b = 4; b < 16; ++b) a[b] = static_cast<uint8_t>(rng());
    r.v6.push_back({a, 32 + static_cast<unsigned>(rng() % 97)});
  }
  return r;
}

struct Probes {
  std::vector<uint32_t> v4;
  std::vector<Ipv6Address> v6;
};

// Probes inside the rounds' ranges, at their nets, and outside every round.
Probes MakeProbes(const Round& r, std::mt19937& rng) {
  Probes p;
  for (const FreeRange& f : r.v4) p.v4.push_back(f.net);
  for (const FreeRangeV6& f : r.v6) p.v6.push_back(f.net);
  for (int i = 0; i < 64; ++i) {
    p.v4.push_back(Swap(0x0A000000u | (static_cast<uint32_t>(rng()) & 0x00FFFFFFu)));
    Ipv6Address a{0x20, 0x01, 0x0d, 0xb8};
    for (size_t b = 4; b < 16; ++b) a[b] = static_cast<uint8_t>(rng());
    p.v6.push_back(a);
  }
  return p;
}

const uint32_t kNeverFree = Swap(0xC0A80001u);  // 192.168.0.1
const Ipv6Address kNeverFreeV6{0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

TEST(FreeRangeListConcurrency, LookupsDuringClearsAndFillsAnswerLikeTheRecords) {
  FreeRangeList list;
  std::mt19937 rng(11);
  std::vector<Round> rounds;
  for (int i = 0; i < kRounds; ++i) rounds.push_back(MakeRound(rng));

  // `published` is the round whose fill is complete; readers check it in
  // full, then say so in `checked`, and the writer waits for all of them
  // before clearing for the next.
  std::atomic<int> published{-1};
  std::atomic<int> checked{0};
  std::atomic<int> wrong{0};
  std::atomic<bool> done{false};

  auto reader = [&](unsigned seed) {
    std::mt19937 own(seed);
    int seen = -1;
    while (!done.load()) {
      // Concurrent with a fill or a clear: only what no round holds is fixed.
      if (list.IsFree(kNeverFree) || list.IsFreeV6(kNeverFreeV6)) wrong.fetch_add(1);
      const int round = published.load();
      if (round == seen || round < 0) continue;
      seen = round;
      const Round& r = rounds[static_cast<size_t>(round)];
      Probes probes = MakeProbes(r, own);
      // Twice: the first pass may fold records in, the second reads what
      // the first published.
      for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t a : probes.v4) {
          if (list.IsFree(a) != ScanIsFree(r.v4, a)) wrong.fetch_add(1);
        }
        for (const Ipv6Address& a : probes.v6) {
          if (list.IsFreeV6(a) != ScanIsFreeV6(r.v6, a)) wrong.fetch_add(1);
        }
      }
      checked.fetch_add(1);
    }
  };
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) readers.emplace_back(reader, 100u + static_cast<unsigned>(i));

  for (int i = 0; i < kRounds; ++i) {
    list.Clear();
    const Round& r = rounds[static_cast<size_t>(i)];
    for (size_t k = 0; k < r.v4.size(); ++k) {
      list.Append(r.v4[k]);
      list.AppendV6(r.v6[k]);
    }
    checked.store(0);
    published.store(i);
    while (checked.load() < kReaders) std::this_thread::yield();
  }
  done.store(true);
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
