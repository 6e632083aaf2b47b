// The address texts of the range files: IPv6 in every form RFC 4291 allows
// and nothing else, the CIDR form for both families, contiguous IPv4 masks,
// and the canonical text lumvex-tool prints.
#include "filter/rangeFiles.h"
#include "platform/addressText.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Runs the address text functions over tables of literal cases, one table for each function or
// outcome. ParseIpv6 comes first, checked against bytes written by hand, with the accepted texts
// also read by inet_pton. The later tests lean on it: they turn their expected texts into
// addresses through it, directly or through V6, as V4 does through ParseDotted. A ParseIpv6 that
// misreads therefore shows up in several tests, and its own two are the ones to look at first.
// Expected bytes are listed from the front and the rest stay zero, so a list may hold at most
// sixteen.
Ipv6Address Bytes(std::initializer_list<int> bytes) {
  Ipv6Address a{};
  int i = 0;
  for (int b : bytes) a[i++] = static_cast<std::uint8_t>(b);
  return a;
}

// Each text has two independent witnesses, the listed bytes and the platform's reader, so a slip
// in the table cannot pass for correct parsing.
TEST(ParseIpv6, ReadsEveryStandardForm) {
  struct Case {
    const char* text;
    Ipv6Address bytes;
  };
  // In "2001:DB8::A:b" two groups stand before the "::" and two after it. The first fill bytes 0
  // to 3, the last bytes 12 to 15, and the "::" covers the four zero groups between them. A dotted
  // IPv4 tail counts as two groups, which is why six groups may precede it.
  const Case cases[] = {
      {"::", Bytes({})},
      {"::1", Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
      {"1::", Bytes({0, 1})},
      {"2001:db8::", Bytes({0x20, 0x01, 0x0d, 0xb8})},
      {"2001:DB8::A:b", Bytes({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0a, 0, 0x0b})},
      {"2001:0db8:0000:0000:0000:ff00:0042:8329",
       Bytes({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0xff, 0, 0, 0x42, 0x83, 0x29})},
      {"1:2:3:4:5:6:7:8", Bytes({0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8})},
      {"1:2:3:4:5:6:7::", Bytes({0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 0})},  // "::" for one group
      {"::2:3:4:5:6:7:8", Bytes({0, 0, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8})},
      {"fe80::1:2", Bytes({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2})},
      {"::ffff:192.0.2.1", Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 1})},
      {"::192.0.2.1", Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 192, 0, 2, 1})},
      {"1:2:3:4:5:6:192.0.2.1", Bytes({0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 192, 0, 2, 1})},
      {"64:ff9b::0.0.0.0", Bytes({0, 0x64, 0xff, 0x9b})},
  };
  for (const Case& c : cases) {
    Ipv6Address got{};
    // ASSERT ends the whole test at the first text refused, so the comparison below never looks at
    // an address that was not read.
    ASSERT_TRUE(ParseIpv6(c.text, &got)) << c.text;
    EXPECT_EQ(got, c.bytes) << c.text;
    // The platform's own reader (where it has one) agrees.
    in6_addr platform{};
    // inet_pton returns 1 only for a text it could read; 0 means the text is not an address of the
    // family.
    ASSERT_EQ(inet_pton(AF_INET6, c.text, &platform), 1) << c.text;
    // in6_addr holds its sixteen bytes in network order, the order the expected bytes are listed
    // in, so a raw comparison is enough.
    EXPECT_EQ(std::memcmp(&platform, got.data(), 16), 0) << c.text;
  }
}

// Only the refusal is tested. What the output holds after a refused text is not asserted, so
// callers should not rely on it.
TEST(ParseIpv6, RefusesEverythingElse) {
  const char* const cases[] = {
      // More than one "::", seven groups without it, more than eight.
      "",
      ":",
      ":::",
      "1:::2",
      "::1::",
      "1::2::3",
      "1:2:3:4:5:6:7",
      "1:2:3:4:5:6:7:8:9",
      "1:2:3:4::5:6:7:8",
      "::1:2:3:4:5:6:7:8",
      // A group of five digits; zone ids; a colon alone at either end.
      "12345::",
      "1:00000::",
      "fe80::1%eth0",
      "fe80::1%1",
      ":1::",
      "1::2:",
      "1:2:3:4:5:6:7:8:",
      // Leading or trailing junk.
      " ::1",
      "::1 ",
      "::1\n",
      "x::1",
      "::g",
      "[::1]",
      "2001:db8::/32",
      "-1::",
      "+1::",
      // IPv4 parts that are not four decimal numbers at the end.
      "1.2.3.4",
      "::1.2.3",
      "::1.2.3.4.5",
      "::256.0.0.1",
      "::01.2.3.4",
      "1:2:3:4:5:6:7:1.2.3.4",
      "::1.2.3.4:5",
      "::a1.2.3.4",
  };
  for (const char* text : cases) {
    Ipv6Address got{};
    // The quotes in the message make a leading or trailing blank visible in a failure.
    EXPECT_FALSE(ParseIpv6(text, &got)) << "'" << text << "'";
  }
}

// Each input goes through ParseIpv6 and back out through Ipv6Text, so different spellings of one
// address must end in the same text.
TEST(Ipv6Text, WritesTheCanonicalForm) {
  // "2001:db8:0:1:0:0:0:1" has one zero group and then a run of three; the run becomes "::" and
  // the single zero is written out. The mapped address comes out in hexadecimal: 192.0 is c000 and
  // 2.1 is 0201, printed without its leading zero as 201.
  const char* const cases[][2] = {
      {"::", "::"},
      {"0:0:0:0:0:0:0:1", "::1"},
      {"2001:0DB8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
      {"2001:db8:0:1:0:0:0:1", "2001:db8:0:1::1"},       // the longer run
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},     // the first of equal runs
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // one zero group stays
      {"1:0:0:0:0:0:0:0", "1::"},
      {"::ffff:192.0.2.1", "::ffff:c000:201"},
      {"fe80::", "fe80::"},
  };
  for (const auto& c : cases) {
    Ipv6Address a{};
    ASSERT_TRUE(ParseIpv6(c[0], &a)) << c[0];
    EXPECT_EQ(Ipv6Text(a), c[1]) << c[0];
  }
}

TEST(ParsePrefixLength, DecimalUpToTheLimit) {
  // Starts at a value no case expects, so the check for 0 proves that the length was really
  // written.
  unsigned length = 99;
  EXPECT_TRUE(ParsePrefixLength("0", 128, &length));
  EXPECT_EQ(length, 0u);
  EXPECT_TRUE(ParsePrefixLength("128", 128, &length));
  EXPECT_EQ(length, 128u);
  EXPECT_TRUE(ParsePrefixLength("32", 32, &length));
  // "33" is within 128, so it alone is tried against the IPv4 limit of 32. "00" and "032" show
  // that a leading zero is refused although "0" by itself is a length.
  for (const char* bad : {"", "129", "33", "032", "00", "1a", "-1", "+1", " 1", "1 ", "1000", "0x10"})
    EXPECT_FALSE(ParsePrefixLength(bad, std::string(bad) == "33" ? 32 : 128, &length)) << "'" << bad << "'";
}

// Uses EXPECT because gtest's ASSERT macros return without a value and so need a void function. An
// unreadable text fails the test but the run goes on with the value in hand.
std::uint32_t V4(const char* dotted) {
  std::uint32_t a = 0;
  EXPECT_TRUE(ParseDotted(dotted, &a)) << dotted;
  return a;
}

// What an entry's addr and mask attributes (null: absent) make of it.
TEST(ParseNet, EveryFamilyAndFormAndItsRefusals) {
  // The defaults let a row for a skipped or refused entry end at its outcome; only kEntry rows
  // fill in the fields below.
  struct Case {
    const char* addr;
    const char* mask;
    NetText outcome;
    const char* v4Addr = nullptr;  // IPv4 entries: address and mask
    const char* v4Mask = nullptr;
    // A non-null text here is also what marks the row as expecting an IPv6 entry.
    const char* v6Addr = nullptr;  // IPv6 entries: address and prefix length
    unsigned prefix = 0;
  };
  const Case cases[] = {
      // IPv4, as always.
      {"10.0.0.0", "255.0.0.0", NetText::kEntry, "10.0.0.0", "255.0.0.0"},
      {"192.168.1.77", "255.255.255.0", NetText::kEntry, "192.168.1.77", "255.255.255.0"},
      {"1.2.3.4", "255.255.255.255", NetText::kEntry, "1.2.3.4", "255.255.255.255"},
      {"1.0.0.0", nullptr, NetText::kSkip},
      {"1.0.0.0", "", NetText::kSkip},
      {"0.0.0.0", "255.0.0.0", NetText::kSkip},
      {"0.0.0.0", "bogus", NetText::kSkip},  // a zero address: its mask is never read
      {nullptr, "bogus", NetText::kSkip},
      {"10.0.0.0", "0.0.0.0", NetText::kSkip},
      {"10.0.0.0>", "255.0.0.0", NetText::kBadAddress},
      {"10.0.0.0", "24", NetText::kBadMask},
      // Masks with a gap: the forms would filter them differently.
      {"10.0.0.0", "255.0.255.0", NetText::kBadMask},
      {"10.0.0.0", "0.255.255.255", NetText::kBadMask},
      {"10.0.0.0", "255.255.255.254", NetText::kEntry, "10.0.0.0", "255.255.255.254"},
      // IPv4 CIDR.
      {"10.0.0.0/8", nullptr, NetText::kEntry, "10.0.0.0", "255.0.0.0"},
      {"10.1.2.3/32", "", NetText::kEntry, "10.1.2.3", "255.255.255.255"},
      {"192.0.2.0/25", nullptr, NetText::kEntry, "192.0.2.0", "255.255.255.128"},
      {"10.0.0.0/0", nullptr, NetText::kSkip},
      {"0.0.0.0/8", nullptr, NetText::kSkip},
      {"10.0.0.0/33", nullptr, NetText::kBadMask},
      {"10.0.0.0/", nullptr, NetText::kBadMask},
      {"10.0.0.0/08", nullptr, NetText::kBadMask},
      {"10.0.0.0/8x", nullptr, NetText::kBadMask},
      {"10.0.0.0/8/8", nullptr, NetText::kBadMask},
      {"10.0.0.0/8", "255.0.0.0", NetText::kBadMask},  // the prefix given twice
      {"10.0.0/8", nullptr, NetText::kBadAddress},
      {"/8", nullptr, NetText::kBadAddress},
      // IPv6 with a prefix length for mask, none for one address.
      {"2001:db8::", "32", NetText::kEntry, nullptr, nullptr, "2001:db8::", 32},
      {"2001:db8::7", nullptr, NetText::kEntry, nullptr, nullptr, "2001:db8::7", 128},
      {"2001:db8::7", "", NetText::kEntry, nullptr, nullptr, "2001:db8::7", 128},
      {"2001:db8::7", "128", NetText::kEntry, nullptr, nullptr, "2001:db8::7", 128},
      {"2001:db8::", "0", NetText::kSkip},
      {"::", "64", NetText::kSkip},
      {"::", "bogus", NetText::kSkip},
      {"2001:db8::", "129", NetText::kBadMask},
      {"2001:db8::", "ffff::", NetText::kBadMask},
      {"2001:db8::", "255.255.0.0", NetText::kBadMask},
      {"2001:db8:::", "32", NetText::kBadAddress},
      {"fe80::1%eth0", nullptr, NetText::kBadAddress},
      // IPv6 CIDR.
      {"2001:db8::/32", nullptr, NetText::kEntry, nullptr, nullptr, "2001:db8::", 32},
      {"fe80::1/10", "", NetText::kEntry, nullptr, nullptr, "fe80::1", 10},
      {"::/0", nullptr, NetText::kSkip},
      {"2001:db8::/129", nullptr, NetText::kBadMask},
      {"2001:db8::/32", "32", NetText::kBadMask},
      {"2001:db8::/32 ", nullptr, NetText::kBadMask},
      {"fe80::1%eth0/64", nullptr, NetText::kBadAddress},
      {"2001:db8::1::/64", nullptr, NetText::kBadAddress},
      // IPv4-mapped prefixes of /96 and longer are their IPv4 entries, with
      // the IPv4 rules for zeros; other IPv6 forms of IPv4 stay IPv6.
      {"::ffff:192.0.2.1", nullptr, NetText::kEntry, "192.0.2.1", "255.255.255.255"},
      {"::ffff:192.0.2.1", "120", NetText::kEntry, "192.0.2.1", "255.255.255.0"},
      {"::FFFF:C000:201/128", nullptr, NetText::kEntry, "192.0.2.1", "255.255.255.255"},
      {"0:0:0:0:0:ffff:10.0.0.0/104", "", NetText::kEntry, "10.0.0.0", "255.0.0.0"},
      {"::ffff:10.0.0.0/97", nullptr, NetText::kEntry, "10.0.0.0", "128.0.0.0"},
      {"::ffff:10.0.0.0", "96", NetText::kSkip},
      {"::ffff:0.0.0.0", nullptr, NetText::kSkip},
      {"::ffff:0:0/104", nullptr, NetText::kSkip},
      {"::ffff:192.0.2.1", "129", NetText::kBadMask},
      {"::ffff:192.0.2.1", "255.255.255.0", NetText::kBadMask},
      {"::ffff:1.2.3.256", nullptr, NetText::kBadAddress},
      {"::ffff:0:0/95", nullptr, NetText::kEntry, nullptr, nullptr, "::ffff:0:0", 95},
      {"::fffe:192.0.2.1", nullptr, NetText::kEntry, nullptr, nullptr, "::fffe:c000:201", 128},
      {"::192.0.2.1", nullptr, NetText::kEntry, nullptr, nullptr, "::c000:201", 128},
      {"1::ffff:192.0.2.1", nullptr, NetText::kEntry, nullptr, nullptr, "1::ffff:c000:201", 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.addr ? c.addr : "(none)") + " " + (c.mask ? c.mask : "(none)"));
    NetValue v;
    ASSERT_EQ(ParseNet(c.addr, c.mask, &v), c.outcome);
    // For a skipped or refused entry the contents of v are not part of what is checked.
    if (c.outcome != NetText::kEntry) continue;
    EXPECT_EQ(v.v6, c.v6Addr != nullptr);
    EXPECT_EQ(v.mapped, !v.v6 && std::strchr(c.addr, ':') != nullptr);
    if (c.v6Addr) {
      Ipv6Address want{};
      ASSERT_TRUE(ParseIpv6(c.v6Addr, &want));
      EXPECT_EQ(v.addr6, want);
      EXPECT_EQ(v.prefixLength, c.prefix);
    } else {
      // Both sides come from the same dotted reader, so the comparison does not depend on the byte
      // order of the value.
      EXPECT_EQ(v.addr, V4(c.v4Addr));
      EXPECT_EQ(v.mask, V4(c.v4Mask));
    }
  }
}

// The counterpart of V4 for IPv6: a bad text in a table is reported as a failure of the test, not
// thrown or ignored.
Ipv6Address V6(const char* text) {
  Ipv6Address a{};
  EXPECT_TRUE(ParseIpv6(text, &a)) << text;
  return a;
}

// Which IPv6 prefixes are IPv4 addresses, and which hold all of them.
TEST(MappedIpv4, TheBlockAndWhatHoldsIt) {
  struct Case {
    const char* address;
    bool mapped;
    const char* v4;
  };
  // The refused rows are near misses: fffe or 0 in place of ffff, or a 1 in a group that must be
  // zero, once in the first group and once just before ffff.
  const Case mapped[] = {
      {"::ffff:192.0.2.1", true, "192.0.2.1"},
      {"::ffff:0:0", true, "0.0.0.0"},
      {"::ffff:ffff:ffff", true, "255.255.255.255"},
      {"::fffe:c000:201", false, nullptr},
      {"::c000:201", false, nullptr},
      {"1::ffff:c000:201", false, nullptr},
      {"::1:ffff:c000:201", false, nullptr},
  };
  for (const Case& c : mapped) {
    std::uint32_t v4 = 0;
    EXPECT_EQ(MappedIpv4(V6(c.address), &v4), c.mapped) << c.address;
    // A null v4 marks a row that is not mapped, where the output value is left unchecked.
    if (c.v4) {
      EXPECT_EQ(v4, V4(c.v4)) << c.address;
    }
  }
  struct Holds {
    const char* net;
    unsigned prefix;
    bool holds;
  };
  // A prefix holds the block when it is shorter than 96 and its bits agree with the block's.
  // ::fffe:0:0 shows the edge: fffe and ffff differ only in the 96th bit, so /95 holds the block
  // and /96 does not. The block's own /96 counts as not holding it.
  const Holds holds[] = {
      {"::ffff:0:0", 95, true},  {"::ffff:0:0", 80, true},        {"::1", 64, true},         {"::", 1, true},
      {"::ffff:0:0", 96, false}, {"::ffff:c000:201", 128, false}, {"::fffe:0:0", 96, false}, {"1::", 16, false},
      {"::fffe:0:0", 95, true},  {"::fffe:0:0", 96, false},
  };
  for (const Holds& h : holds) EXPECT_EQ(HoldsMappedBlock(V6(h.net), h.prefix), h.holds) << h.net << "/" << h.prefix;
}

}  // namespace
