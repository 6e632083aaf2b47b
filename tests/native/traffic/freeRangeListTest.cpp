/*
 * Checks that the list answers lookups as a plain in-order scan of the same records does, for IPv4
 * ranges given by net and mask and for IPv6 ranges given by address and prefix length.
 * Hand-written tables fix the expected answers and put both the list and the reference scan
 * through them. The randomised tests then append each range to the list and to a plain vector and
 * compare the two answers while filling and afterwards. Each test builds its own list, and the
 * generators have fixed seeds, so a failing run repeats exactly.
 */
#include "traffic/freeRangeList.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "datagramPair.h"

namespace {

// Takes a prefix length from 0 to 32. Zero needs its own branch because shifting a 32-bit value by
// 32 is undefined. Mask(25) shifts by 7, giving 0xFFFFFF80, and so returns Ip(255, 255, 255, 128).
// Going through Ip packs the mask the same way as the addresses it is compared with.
uint32_t Mask(int prefixLength) {
  uint32_t host = prefixLength == 0 ? 0 : ~0u << (32 - prefixLength);
  return Ip(host >> 24, (host >> 16) & 255, (host >> 8) & 255, host & 255);
}

// One table row: the ranges to append, in order, and the addresses to look up, each with the
// answer expected.
struct Case {
  const char* name;
  std::vector<FreeRange> ranges;
  std::vector<std::pair<uint32_t, bool>> probes;
};

TEST(FreeRangeList, AnswersLikeTheRecordsSay) {
  const Case cases[] = {
      {"empty list: nothing is free",
       {},
       {{Ip(0, 0, 0, 0), false}, {Ip(10, 1, 2, 3), false}, {Ip(255, 255, 255, 255), false}}},
      {"0/0 makes everything free",
       {{0, 0}},
       {{Ip(0, 0, 0, 0), true}, {Ip(10, 1, 2, 3), true}, {Ip(255, 255, 255, 255), true}}},
      {"/32 matches its own address only",
       {{Ip(192, 168, 7, 9), Mask(32)}},
       {{Ip(192, 168, 7, 9), true},
        {Ip(192, 168, 7, 8), false},
        {Ip(192, 168, 7, 10), false},
        {Ip(9, 7, 168, 192), false}}},
      {"net with bits outside the mask matches nothing",
       {{Ip(10, 0, 0, 1), Mask(8)}},
       {{Ip(10, 0, 0, 1), false}, {Ip(10, 0, 0, 0), false}, {Ip(10, 200, 3, 4), false}}},
      {"/8 covers its whole range",
       {{Ip(10, 0, 0, 0), Mask(8)}},
       {{Ip(10, 0, 0, 0), true},
        {Ip(10, 255, 255, 255), true},
        {Ip(9, 255, 255, 255), false},
        {Ip(11, 0, 0, 0), false}}},
      {"/24 block edges",
       {{Ip(172, 16, 5, 0), Mask(24)}},
       {{Ip(172, 16, 5, 0), true},
        {Ip(172, 16, 5, 255), true},
        {Ip(172, 16, 4, 255), false},
        {Ip(172, 16, 6, 0), false}}},
      {"longer prefixes inside one block",
       {{Ip(1, 2, 3, 128), Mask(25)}, {Ip(1, 2, 3, 4), Mask(30)}, {Ip(1, 2, 3, 64), Mask(32)}},
       {{Ip(1, 2, 3, 128), true},
        {Ip(1, 2, 3, 255), true},
        {Ip(1, 2, 3, 127), false},
        {Ip(1, 2, 3, 4), true},
        {Ip(1, 2, 3, 7), true},
        {Ip(1, 2, 3, 8), false},
        {Ip(1, 2, 3, 3), false},
        {Ip(1, 2, 3, 64), true},
        {Ip(1, 2, 3, 65), false},
        {Ip(1, 2, 4, 5), false}}},
      {"a wide range over a narrower one, and repeats",
       {{Ip(8, 8, 8, 8), Mask(32)}, {Ip(8, 0, 0, 0), Mask(8)}, {Ip(8, 0, 0, 0), Mask(8)}, {Ip(8, 8, 8, 8), Mask(32)}},
       {{Ip(8, 8, 8, 8), true}, {Ip(8, 1, 1, 1), true}, {Ip(7, 8, 8, 8), false}}},
      {"the two halves of the space, and the ends of it",
       {{Ip(128, 0, 0, 0), Mask(1)}, {Ip(0, 0, 0, 0), Mask(1)}},
       {{Ip(0, 0, 0, 0), true},
        {Ip(127, 255, 255, 255), true},
        {Ip(128, 0, 0, 0), true},
        {Ip(255, 255, 255, 255), true}}},
      {"/32 at the top of the space",
       {{Ip(255, 255, 255, 255), Mask(32)}},
       {{Ip(255, 255, 255, 255), true}, {Ip(255, 255, 255, 254), false}, {Ip(0, 0, 0, 0), false}}},
      {"non-contiguous mask compares bit by bit",
       {{Ip(10, 0, 5, 0), Ip(255, 0, 255, 0)}},
       {{Ip(10, 77, 5, 1), true}, {Ip(10, 0, 5, 255), true}, {Ip(10, 0, 6, 0), false}, {Ip(11, 0, 5, 0), false}}},
  };
  // Each case as written (a short list is scanned) and followed by hosts of
  // 198.51.100.0/24, which no probe hits (a long list goes through the index).
  for (bool indexed : {false, true}) {
    for (const Case& c : cases) {
      FreeRangeList list;
      for (const FreeRange& r : c.ranges) list.Append(r);
      for (unsigned h = 0; indexed && h < 40; ++h) list.Append({Ip(198, 51, 100, h), Mask(32)});
      for (size_t i = 0; i < c.probes.size(); ++i) {
        auto [address, expected] = c.probes[i];
        EXPECT_EQ(list.IsFree(address), expected) << c.name << (indexed ? " (indexed)" : "") << ", probe " << i;
        // The scan sees the case's ranges without the extra hosts. This checks the reference
        // itself against the table, as the randomised tests below rely on it for their expected
        // answers.
        EXPECT_EQ(ScanIsFree(c.ranges, address), expected) << c.name << ", probe " << i << " (reference scan)";
      }
    }
  }
}

// The three records are of different kinds: everything, a single host and a non-contiguous mask. A
// kind that survived Clear would show up in one of the probes.
TEST(FreeRangeList, ClearForgetsEveryRangeAndTheListRefills) {
  FreeRangeList list;
  list.Append({0, 0});
  list.Append({Ip(1, 2, 3, 4), Mask(32)});
  list.Append({Ip(10, 0, 5, 0), Ip(255, 0, 255, 0)});
  list.Clear();
  EXPECT_TRUE(list.Records().empty());
  for (uint32_t a : {Ip(0, 0, 0, 0), Ip(1, 2, 3, 4), Ip(10, 9, 5, 9), Ip(200, 1, 1, 1)}) EXPECT_FALSE(list.IsFree(a));
  list.Append({Ip(200, 0, 0, 0), Mask(8)});
  EXPECT_TRUE(list.IsFree(Ip(200, 1, 1, 1)));
  // Two of the cleared records covered this address and the new one does not, so a refill must not
  // bring old ranges back.
  EXPECT_FALSE(list.IsFree(Ip(1, 2, 3, 4)));
}

// The first record has a bit outside its mask and matches nothing, and the last covers the other
// two. All three must still come back unaltered and in place.
TEST(FreeRangeList, KeepsRecordsInInsertionOrder) {
  FreeRangeList list;
  const std::vector<FreeRange> in = {{Ip(10, 0, 0, 1), Mask(8)}, {Ip(1, 0, 0, 0), Mask(8)}, {0, 0}};
  for (const FreeRange& r : in) list.Append(r);
  std::vector<FreeRange> out = list.Records();
  // Ends the test on a size mismatch, because the loop below indexes out by the positions of in.
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(out[i].net, in[i].net);
    EXPECT_EQ(out[i].mask, in[i].mask);
  }
}

// A random range: mostly well-formed prefixes of every length, some with stray
// bits outside the mask and some with non-contiguous masks.
FreeRange RandomRange(std::mt19937& rng) {
  uint32_t address = rng();
  // Of twenty kinds, 0 gives an arbitrary mask, 1 a prefix of any length from 0 to 32, and 2 a net
  // that keeps its host bits. The other seventeen are well-formed prefixes of 8 to 32 bits.
  int kind = static_cast<int>(rng() % 20);
  // Values inside braces are evaluated left to right, so the net's draw comes before the mask's
  // and a seed gives the same range everywhere.
  if (kind == 0) return {address & static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng())};  // any mask
  int prefix = kind == 1 ? static_cast<int>(rng() % 33) : 8 + static_cast<int>(rng() % 25);
  uint32_t mask = Mask(prefix);
  // For kind 2 the address stays unmasked, so the range matches nothing unless the bits beyond the
  // prefix happen to be zero.
  uint32_t net = kind == 2 ? address : address & mask;
  return {net, mask};
}

// Addresses near the ranges' edges as well as random ones.
uint32_t RandomProbe(std::mt19937& rng, const std::vector<FreeRange>& ranges) {
  // The empty check must come first: the next line takes a remainder by the number of ranges.
  if (ranges.empty() || rng() % 3 == 0) return rng();
  const FreeRange& r = ranges[rng() % ranges.size()];
  switch (rng() % 4) {
    case 0: return r.net;
    case 1: return r.net | ~r.mask;
    case 2: return r.net ^ (rng() & ~r.mask);      // inside (when well-formed)
    // Flipping a bit under the mask leaves the range, and flipping one outside it stays within, so
    // both sides of an edge get probed.
    default: return r.net ^ (1u << (rng() % 32));  // one bit off
  }
}

TEST(FreeRangeList, AgreesWithTheInOrderScan) {
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    std::mt19937 rng(seed);
    FreeRangeList list;
    std::vector<FreeRange> reference;
    size_t count = seed <= 3 ? 40 : 3000;  // short lists cross from scan to index
    for (int round = 0; round < 3; ++round) {
      for (size_t i = 0; i < count; ++i) {
        FreeRange r = RandomRange(rng);
        // Rarely everything free: it would hide the rest.
        if (r.mask == 0 && rng() % 4 != 0) r.mask = Mask(1);
        // Both sides take the range after the mask was adjusted; they must hold the same records
        // for the comparison to mean anything.
        reference.push_back(r);
        list.Append(r);
        // A lookup follows each of the first 40 appends, then one at every 97th index, since the
        // reference scan grows slower with its length.
        if (i < 40 || i % 97 == 0) {
          uint32_t a = RandomProbe(rng, reference);
          ASSERT_EQ(list.IsFree(a), ScanIsFree(reference, a)) << "seed " << seed << " while filling, address " << a;
        }
      }
      for (int i = 0; i < 20000; ++i) {
        uint32_t a = RandomProbe(rng, reference);
        ASSERT_EQ(list.IsFree(a), ScanIsFree(reference, a)) << "seed " << seed << ", address " << a;
      }
      // The same list is filled again in the next round, so lookups also run on a list that has
      // been used and cleared. The generator is not reseeded, so the ranges differ.
      list.Clear();
      reference.clear();
    }
  }
}

struct CaseV6 {
  const char* name;
  std::vector<FreeRangeV6> ranges;
  std::vector<std::pair<Ipv6Address, bool>> probes;
};

constexpr unsigned kAll = 0xFFFF;

// Unlike an IPv4 net with bits outside its mask, an IPv6 range written with host bits still
// matches: 2001:db8::7 with length 32 frees 2001:db8:: too.
TEST(FreeRangeList, Ipv6AnswersLikeTheRecordsSay) {
  const Ipv6Address zero = Ip6({0, 0, 0, 0, 0, 0, 0, 0});
  const Ipv6Address top = Ip6({kAll, kAll, kAll, kAll, kAll, kAll, kAll, kAll});
  const CaseV6 cases[] = {
      {"::/0 makes everything free", {{zero, 0}}, {{zero, true}, {top, true}, {Ip6({0x2001, 0xdb8}), true}}},
      {"host bits after the prefix are not compared",
       {{Ip6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 7}), 32}},
       {{Ip6({0x2001, 0xdb8, 0xffff, kAll, kAll, kAll, kAll, kAll}), true},
        {Ip6({0x2001, 0xdb8}), true},
        {Ip6({0x2001, 0xdb7, kAll, kAll, kAll, kAll, kAll, kAll}), false},
        {Ip6({0x2001, 0xdb9}), false}}},
      {"/128 at the top of the space, /128 at its bottom",
       {{top, 128}, {zero, 128}},
       {{top, true},
        {zero, true},
        {Ip6({kAll, kAll, kAll, kAll, kAll, kAll, kAll, 0xfffe}), false},
        {Ip6({0, 0, 0, 0, 0, 0, 0, 1}), false}}},
      {"ranges that meet across the halves' boundary",
       {{Ip6({0x2001, 0xdb8, 0, 0}), 64}, {Ip6({0x2001, 0xdb8, 0, 1}), 64}, {Ip6({0x2001, 0xdb8, 0, 3, 5}), 80}},
       {{Ip6({0x2001, 0xdb8, 0, 0, kAll, kAll, kAll, kAll}), true},
        {Ip6({0x2001, 0xdb8, 0, 1}), true},
        {Ip6({0x2001, 0xdb8, 0, 1, kAll, kAll, kAll, kAll}), true},
        {Ip6({0x2001, 0xdb8, 0, 2}), false},
        {Ip6({0x2001, 0xdb8, 0, 3, 4, kAll, kAll, kAll}), false},
        {Ip6({0x2001, 0xdb8, 0, 3, 5, kAll, kAll, kAll}), true},
        {Ip6({0x2001, 0xdb8, 0, 3, 6}), false},
        {Ip6({0x2001, 0xdb7, kAll, kAll, kAll, kAll, kAll, kAll}), false}}},
      {"hosts of one /64, and a wide range over some of them",
       {{Ip6({0x2001, 0xdb8, 1, 2, 0, 0, 0, 9}), 128},
        {Ip6({0x2001, 0xdb8, 1, 2, 0, 0, 0, 0x10}), 124},
        {Ip6({0x2001, 0xdb8, 1, 2, 0, 0, 0, 0x13}), 128}},
       {{Ip6({0x2001, 0xdb8, 1, 2, 0, 0, 0, 9}), true},
        {Ip6({0x2001, 0xdb8, 1, 2, 0, 0, 0, 8}), false},
        {Ip6({0x2001, 0xdb8, 1, 2, 0, 0, 0, 0xa}), false},
        {Ip6({0x2001, 0xdb8, 1, 2, 0, 0, 0, 0x1f}), true},
        {Ip6({0x2001, 0xdb8, 1, 2, 0, 0, 0, 0x20}), false}}},
  };
  // As written, and followed by hosts of 3fff::/64, which no probe hits, so
  // the list is long enough to be indexed; the hosts share the first half of
  // their keys and crowd one part of the index.
  for (bool indexed : {false, true}) {
    for (const CaseV6& c : cases) {
      FreeRangeList list;
      for (const FreeRangeV6& r : c.ranges) list.AppendV6(r);
      // Steps of three, from 0 to 117, keep the hosts from being adjacent to one another.
      for (unsigned h = 0; indexed && h < 40; ++h) list.AppendV6({Ip6({0x3fff, 0, 0, 0, 0, 0, 0, h * 3}), 128});
      for (size_t i = 0; i < c.probes.size(); ++i) {
        auto [address, expected] = c.probes[i];
        EXPECT_EQ(list.IsFreeV6(address), expected) << c.name << (indexed ? " (indexed)" : "") << ", probe " << i;
        EXPECT_EQ(ScanIsFreeV6(c.ranges, address), expected) << c.name << ", probe " << i << " (reference scan)";
      }
    }
  }
}

// Records appended a few at a time between runs of lookups go through each
// stage: scanned while new, then folded in as recent, then settled after the
// lookups have found nothing new for a while. The answer must not change.
TEST(FreeRangeList, AnswersStayTheSameAsNewRangesSettle) {
  std::mt19937 rng(21);
  FreeRangeList list;
  std::vector<FreeRange> reference;
  std::vector<FreeRangeV6> referenceV6;
  for (int batch = 0; batch < 40; ++batch) {
    // Batches 0, 3, 6 and so on add 30 ranges of each family, the others 1 to 5, so new records
    // arrive both in bulk and in trickles.
    const int count = batch % 3 == 0 ? 30 : 1 + static_cast<int>(rng() % 5);
    for (int i = 0; i < count; ++i) {
      FreeRange r = RandomRange(rng);
      // The list is never cleared here, so a single zero mask would make every later IPv4 lookup
      // free.
      if (r.mask == 0) r.mask = Mask(4);
      reference.push_back(r);
      list.Append(r);
      Ipv6Address a;
      for (auto& b : a) b = static_cast<std::uint8_t>(rng());
      a[0] = 0x20;
      // Lengths run from 8 to 128, and the bits after the prefix are left as drawn.
      FreeRangeV6 r6{a, 8 + static_cast<unsigned>(rng() % 121)};
      referenceV6.push_back(r6);
      list.AppendV6(r6);
    }
    for (int i = 0; i < 600; ++i) {
      uint32_t a = RandomProbe(rng, reference);
      ASSERT_EQ(list.IsFree(a), ScanIsFree(reference, a)) << "batch " << batch << ", lookup " << i;
      Ipv6Address a6 = referenceV6[rng() % referenceV6.size()].net;
      // Exactly one bit differs from a recorded address. With length 64, a flip in bytes 0 to 7
      // leaves that range and one in bytes 8 to 15 stays inside it.
      a6[rng() % 16] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      ASSERT_EQ(list.IsFreeV6(a6), ScanIsFreeV6(referenceV6, a6)) << "batch " << batch << ", lookup " << i;
    }
  }
}

// IPv6 ranges of a few lengths, written with and without host bits; probes
// at their edges, one bit off and at random. The list must answer as the
// scan of its records, short (scanned) or long (looked up per length).
TEST(FreeRangeList, Ipv6AgreesWithTheInOrderScan) {
  for (uint32_t seed : {11u, 12u, 13u, 14u}) {
    std::mt19937 rng(seed);
    auto random = [&] {
      Ipv6Address a;
      for (auto& b : a) b = static_cast<std::uint8_t>(rng());
      a[0] = 0x20;  // one /8, so that random ranges meet
      return a;
    };
    // 47 and 48, and 127 and 128, differ by one bit, so a comparison that is off by one at the end
    // of a prefix gives a different answer.
    const unsigned lengths[] = {16, 32, 47, 48, 64, 127, 128};
    FreeRangeList list;
    std::vector<FreeRangeV6> reference;
    size_t count = seed <= 12 ? 20 : 2000;
    for (size_t i = 0; i < count; ++i) {
      FreeRangeV6 r{random(), lengths[rng() % std::size(lengths)]};
      reference.push_back(r);
      list.AppendV6(r);
      if (i % 7 == 0) {
        Ipv6Address a = random();
        ASSERT_EQ(list.IsFreeV6(a), ScanIsFreeV6(reference, a)) << "seed " << seed << " while filling";
      }
    }
    // Overlapping and repeated ranges count too: each append must leave one record.
    ASSERT_EQ(list.RecordsV6().size(), count);
    for (int i = 0; i < 20000; ++i) {
      const FreeRangeV6& r = reference[rng() % reference.size()];
      Ipv6Address a = rng() % 4 == 0 ? random() : r.net;
      if (rng() % 2) a[rng() % 16] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      ASSERT_EQ(list.IsFreeV6(a), ScanIsFreeV6(reference, a)) << "seed " << seed;
    }
    list.Clear();
    // This address was free before Clear, as a record matches its own address at any length. The
    // reference is kept until here to supply it.
    EXPECT_FALSE(list.IsFreeV6(reference[0].net));
    EXPECT_TRUE(list.RecordsV6().empty());
  }
}

}  // namespace
