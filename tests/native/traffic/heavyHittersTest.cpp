#include "traffic/heavyHitters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>

namespace {

using Summary = HeavyHitters<std::uint64_t>;

// Every kept count is an upper bound within the summary's bound, and every
// key above the bound is kept.
void ExpectBoundHeld(const Summary& s, const std::map<std::uint64_t, std::uint64_t>& truth) {
  std::map<std::uint64_t, std::uint64_t> kept;
  for (const auto& e : s.Sorted()) kept[e.key] = e.count;
  for (const auto& [key, count] : kept) {
    const auto it = truth.find(key);
    const std::uint64_t real = it == truth.end() ? 0 : it->second;
    EXPECT_GE(count, real) << key;
    EXPECT_LE(count - real, s.ErrorBound()) << key;
  }
  for (const auto& [key, count] : truth) {
    if (count > s.ErrorBound()) {
      EXPECT_TRUE(kept.count(key)) << key << " with " << count;
    }
  }
}

TEST(HeavyHitters, ExactWhileTheKeysFit) {
  Summary s(4);
  s.Add(1, 10);
  s.Add(2, 5);
  s.Add(1, 7);
  s.Add(3, 1);
  EXPECT_EQ(s.Total(), 23u);
  const auto sorted = s.Sorted();
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_EQ(sorted[0], (Summary::Entry{1, 17, 0}));
  EXPECT_EQ(sorted[1], (Summary::Entry{2, 5, 0}));
  EXPECT_EQ(sorted[2], (Summary::Entry{3, 1, 0}));
}

// A flood of distinct sources between a few heavy ones: the counters stay
// at their number, the heavy keys are found and every count keeps the bound.
TEST(HeavyHitters, HeavyKeysFoundAndBoundHeldUnderAFloodOfDistinctKeys) {
  for (std::size_t capacity : {8u, 64u, 256u}) {
    Summary s(capacity);
    std::map<std::uint64_t, std::uint64_t> truth;
    std::mt19937_64 rng(capacity);
    for (int i = 0; i < 200000; ++i) {
      std::uint64_t key, weight;
      if (i % 10 < 3) {
        key = 1 + i % 3;  // three heavy keys: 30% of the datagrams
        weight = 1500;
      } else {
        key = 1000 + rng();  // each seen once
        weight = 40 + rng() % 1460;
      }
      s.Add(key, weight);
      truth[key] += weight;
    }
    EXPECT_EQ(s.Sorted().size(), capacity);
    ExpectBoundHeld(s, truth);
    const auto sorted = s.Sorted();
    for (int k = 0; k < 3; ++k) EXPECT_LE(sorted[static_cast<std::size_t>(k)].key, 3u) << capacity;
  }
}

// Keys that come and go in every order churn the index's probe chains.
TEST(HeavyHitters, BoundHeldWhileKeysChurn) {
  Summary s(16);
  std::map<std::uint64_t, std::uint64_t> truth;
  std::mt19937 rng(3);
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t key = rng() % 200;  // more keys than counters, many repeats
    const std::uint64_t weight = 1 + rng() % 100;
    s.Add(key, weight);
    truth[key] += weight;
    if (i % 997 == 0) ExpectBoundHeld(s, truth);
  }
  ExpectBoundHeld(s, truth);
}

// Merged summaries (the month's saved one and what came after a restart)
// stay upper bounds.
TEST(HeavyHitters, MergeKeepsCountsAboveTheTruth) {
  Summary before(8), after(8);
  std::map<std::uint64_t, std::uint64_t> truth;
  std::mt19937 rng(9);
  for (int i = 0; i < 5000; ++i) {
    const std::uint64_t key = i % 4 == 0 ? 7 : rng() % 1000;
    (i < 2500 ? before : after).Add(key, 100);
    truth[key] += 100;
  }
  before.Merge(after);
  EXPECT_EQ(before.Total(), 500000u);
  for (const auto& e : before.Sorted()) EXPECT_GE(e.count, truth[e.key]);
  EXPECT_EQ(before.Sorted().front().key, 7u);
  EXPECT_GE(before.Sorted().front().count, truth[7]);
}

TEST(HeavyHitters, RestoreTakesOnlyWhatASummaryCanHold) {
  using E = Summary::Entry;
  struct Case {
    const char* what;
    std::uint64_t total;
    std::vector<E> entries;
    bool taken;
  } cases[] = {
      {"a summary", 15, {{1, 10, 0}, {2, 5, 2}}, true},
      {"nothing", 0, {}, true},
      {"more entries than counters", 4, {{1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0}}, false},
      {"a key twice", 2, {{1, 1, 0}, {1, 1, 0}}, false},
      {"an error above its count", 5, {{1, 5, 6}}, false},
      {"a zero count", 0, {{1, 0, 0}}, false},
      {"counts that do not add up", 16, {{1, 10, 0}, {2, 5, 0}}, false},
      {"counts that overflow", 1, {{1, UINT64_MAX, 0}, {2, 2, 0}}, false},
  };
  for (const Case& c : cases) {
    Summary s(3);
    s.Add(99, 1);
    EXPECT_EQ(s.Restore(c.total, c.entries), c.taken) << c.what;
    EXPECT_EQ(s.Total(), c.taken ? c.total : 0) << c.what;
    if (c.taken) {
      s.Add(1, 1);  // the index works after a restore
      EXPECT_EQ(s.Sorted().size(), c.entries.empty() ? 1u : c.entries.size()) << c.what;
    }
  }
}

TEST(HeavyHitters, StringKeys) {
  HeavyHitters<std::string> s(2);
  s.Add("a.exe", 5);
  s.Add("b.exe", 3);
  s.Add("c.exe", 1);  // takes b's counter: 3 + 1, error 3
  s.Add("a.exe", 1);
  const auto sorted = s.Sorted();
  ASSERT_EQ(sorted.size(), 2u);
  EXPECT_EQ(sorted[0].key, "a.exe");
  EXPECT_EQ(sorted[0].count, 6u);
  EXPECT_EQ(sorted[1].key, "c.exe");
  EXPECT_EQ(sorted[1].count, 4u);
  EXPECT_EQ(sorted[1].error, 3u);
}

}  // namespace
