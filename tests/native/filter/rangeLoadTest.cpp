// The range loader over both forms: the start-up's read on its own thread
// (closed at once, counted right while it reads), reloads that replace the
// filter's ranges and the free list together, reloads that keep what runs,
// reloads asked for during a read, and an end during a read.
#include "filterFixture.h"

#include "filter/filterFailure.h"

#include "traffic/freeRangeList.h"
#include "traffic/trafficListener.h"
#include "xml/xmlParser.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kOutside = "192.0.2.99";  // in no range
const char* const kPeers = "<RANGES><NET addr=\"10.0.0.0\" mask=\"255.0.0.0\"/></RANGES>";
const char* const kUsr = "<RANGES><NET addr=\"81.1.2.0\" mask=\"255.255.255.0\"/></RANGES>";
// 81.1.2.0/24 becomes free, 10.0.0.0/8 goes, 11.0.0.0/8 and 82.0.0.0/8 come.
const char* const kPeersAfter = "<RANGES><NET addr=\"11.0.0.0\" mask=\"255.0.0.0\"/></RANGES>";
const char* const kUsrAfter =
    "<RANGES><NET addr=\"81.1.2.0\" mask=\"255.255.255.0\" free/><NET addr=\"82.0.0.0\" mask=\"255.0.0.0\"/></RANGES>";

int g_exits = 0;
void CountExit(int) { ++g_exits; }

void SendDatagram(int wire, const char* src, std::uint32_t dst, size_t size) {
  std::vector<unsigned char> packet(size, 0);
  const std::uint32_t from = Ip(src);
  std::memcpy(&packet[12], &from, 4);
  std::memcpy(&packet[16], &dst, 4);
  ASSERT_EQ(send(wire, packet.data(), packet.size(), 0), static_cast<ssize_t>(size));
}

class RangeLoadTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    g_exits = 0;
    countingExits.emplace(XmlExitCalls{.exit = CountExit});
  }
  void TearDown() override {
    countingExits.reset();
    FormTest::TearDown();
  }

  void Write(const char* name, const char* text) {
    std::ofstream(dir->Path() + "/" + name, std::ios::binary | std::ios::trunc) << text;
  }
  // The route to interface 2 with the local address; returns once bound.
  // Before a set-up too: the monitor finds it at its first look.
  void RouteUp() {
    fake.SetRoute(2, {{kLocal, 2}});
    WaitBound();
  }
  void WaitBound() {
    ASSERT_TRUE(fake.WaitFor([&] { return fake.BoundIndex() == 2 && !fake.openSockets.empty(); }));
  }
  bool Passes(const char* remote) {
    std::lock_guard guard(fake.Lock());
    return fake.Passes(true, Ip(remote), 2) && fake.Passes(false, Ip(remote), 2);
  }
  // What passes of the probes, as "p" and "-" in their order.
  std::string PassPattern() {
    std::string pattern;
    for (const char* remote : {"10.1.1.1", "11.1.1.1", "81.1.2.3", "82.1.1.1", kOutside})
      pattern += Passes(remote) ? 'p' : '-';
    return pattern;
  }
  std::string FreePattern() {
    std::string pattern;
    for (const char* remote : {"10.1.1.1", "11.1.1.1", "81.1.2.3", "82.1.1.1", kOutside})
      pattern += FreeRanges.IsFree(Ip(remote)) ? 'f' : '-';
    return pattern;
  }
  int Wire() {
    std::lock_guard guard(fake.Lock());
    return fake.openSockets.empty() ? -1 : fake.openSockets.begin()->second.wire;
  }
  bool WaitForPosts(int n) {
    return fake.WaitFor([&] { return fake.rangesLoadedPosts >= n; });
  }
  void HoldAdds(bool held) {
    std::lock_guard guard(fake.Lock());
    fake.addsHeld = held;
  }
  // Set up synchronously over the first files, bound to interface 2.
  void Running() {
    dir.emplace(kPeers, kUsr);
    ASSERT_TRUE(InitPacketFilter());
    ASSERT_TRUE(SetupFilter(kWindow));
    RouteUp();
    ASSERT_EQ(PassPattern(), "p-p--");
    ASSERT_EQ(FreePattern(), "f----");
  }

  const std::uint32_t kLocal = Ip("10.99.0.1");
  std::optional<ScopedSeam<XmlExitCalls>> countingExits;
};

// The filter drops everything but the link's own traffic from the moment the
// start-up returns; what arrives while the ranges go in counts by the whole
// free list; once they are in, they pass.
TEST_P(RangeLoadTest, StartClosesAtOnceAndCountsByTheWholeList) {
  dir.emplace(kPeers, kUsr);
  HoldAdds(true);
  fake.SetRoute(2, {{kLocal, 2}});
  ASSERT_TRUE(InitPacketFilter());
  ASSERT_TRUE(StartFilter(kWindow));
  EXPECT_TRUE(RangesLoading());
  EXPECT_TRUE(RangesFirstLoading());
  WaitBound();
  ASSERT_TRUE(fake.WaitFor([&] { return fake.addsWaiting == 1; })) << "the loader sets the ranges";
  EXPECT_EQ(PassPattern(), "-----") << "closed while the ranges go in";

  const std::uint64_t free = Traffic.free.load(), paid = Traffic.paid.load();
  SendDatagram(Wire(), "10.1.1.1", kLocal, 40);
  SendDatagram(Wire(), "81.1.2.3", kLocal, 60);
  ASSERT_TRUE(fake.WaitFor([&] { return Traffic.free.load() >= free + 40 && Traffic.paid.load() >= paid + 60; }));
  EXPECT_EQ(Traffic.free.load(), free + 40);
  EXPECT_EQ(Traffic.paid.load(), paid + 60);

  HoldAdds(false);
  ASSERT_TRUE(WaitForPosts(1));
  const RangesLoaded done = FinishRangeLoad(kWindow);
  EXPECT_EQ(done.outcome, RangesLoaded::kDone);
  EXPECT_TRUE(done.first);
  EXPECT_FALSE(RangesLoading());
  EXPECT_EQ(RangesReadSoFar(), 2u);
  EXPECT_EQ(PassPattern(), "p-p--");
  EXPECT_EQ(FreePattern(), "f----");
  EXPECT_TRUE(SwitchInternet(kWindow, true));
  EXPECT_TRUE(Passes(kOutside));
}

// Good files replace the filter's ranges and the free list: a range that
// became free passes and counts as free, one that went no longer passes.
TEST_P(RangeLoadTest, ReloadReplacesTheRangesAndTheFreeList) {
  Running();
  Write("peers.xml", kPeersAfter);
  Write("usr.xml", kUsrAfter);
  ReloadRanges(kWindow);
  ASSERT_TRUE(WaitForPosts(1));
  const RangesLoaded done = FinishRangeLoad(kWindow);
  EXPECT_EQ(done.outcome, RangesLoaded::kDone);
  EXPECT_FALSE(done.first);
  EXPECT_EQ(PassPattern(), "-ppp-");
  EXPECT_EQ(FreePattern(), "-ff--");
  const std::uint64_t free = Traffic.free.load();
  SendDatagram(Wire(), "81.1.2.3", kLocal, 70);
  ASSERT_TRUE(fake.WaitFor([&] { return Traffic.free.load() >= free + 70; }));
  EXPECT_EQ(Traffic.free.load(), free + 70);

  // Back again: nothing of the second files stays on the filter.
  Write("peers.xml", kPeers);
  Write("usr.xml", kUsr);
  ReloadRanges(kWindow);
  ASSERT_TRUE(WaitForPosts(2));
  EXPECT_EQ(FinishRangeLoad(kWindow).outcome, RangesLoaded::kDone);
  EXPECT_EQ(PassPattern(), "p-p--");
  EXPECT_EQ(FreePattern(), "f----");
  std::lock_guard guard(fake.Lock());
  if (GetParam() == Form::kLegacy) {
    EXPECT_EQ(fake.interfaces[fake.LiveInterface()].filters.size(), 3u + 2u) << "the link's pairs and two ranges";
  }
}

// A file that cannot be read, or ranges the filter refuses, leave the
// filter and the free list exactly as they were, and end nothing.
TEST_P(RangeLoadTest, FailedReloadKeepsWhatRuns) {
  Running();
  struct Case {
    const char* what;
    const char* peers;
    const char* usr;
    DWORD addError;
    RangesLoaded::Outcome outcome;
    const char* message;
  };
  const Case cases[] = {
      {"malformed usr.xml", kPeersAfter, "<RANGES><NET addr=\"82.0.0.0\" mask=\"255.0.0.0\"></RANGES>", 0,
       RangesLoaded::kBadFile, "XML Parsing error inside file 'usr.xml'."},
      {"bad address in peers.xml", "<RANGES><NET addr=\"11.0.0.300\" mask=\"255.0.0.0\"/></RANGES>", kUsrAfter, 0,
       RangesLoaded::kBadFile, "XML Parsing error inside file 'peers.xml'."},
      {"usr.xml missing", kPeersAfter, nullptr, 0, RangesLoaded::kBadFile, "XML Parsing error inside file 'usr.xml'."},
      {"the filter refuses", kPeersAfter, kUsrAfter, 8, RangesLoaded::kFilterRefused, nullptr},
  };
  int posts = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("peers.xml", c.peers);
    if (c.usr) Write("usr.xml", c.usr);
    else std::remove((dir->Path() + "/usr.xml").c_str());
    {
      std::lock_guard guard(fake.Lock());
      fake.addError = c.addError;
    }
    ReloadRanges(kWindow);
    ASSERT_TRUE(WaitForPosts(++posts));
    const RangesLoaded done = FinishRangeLoad(kWindow);
    EXPECT_EQ(done.outcome, c.outcome);
    if (c.message) EXPECT_EQ(done.message.rfind(c.message, 0), 0u) << done.message;
    else EXPECT_EQ(done.message, RangesNotReplacedText(8));
    EXPECT_EQ(PassPattern(), "p-p--");
    EXPECT_EQ(FreePattern(), "f----");
    EXPECT_EQ(g_exits, 0);
    std::lock_guard guard(fake.Lock());
    fake.addError = 0;
    if (GetParam() == Form::kLegacy) {
      EXPECT_EQ(fake.interfaces[fake.LiveInterface()].filters.size(), 3u + 2u) << "what went in came out";
    }
  }
  // Good files again: the reload works as ever.
  Write("peers.xml", kPeersAfter);
  Write("usr.xml", kUsrAfter);
  ReloadRanges(kWindow);
  ASSERT_TRUE(WaitForPosts(++posts));
  EXPECT_EQ(FinishRangeLoad(kWindow).outcome, RangesLoaded::kDone);
  EXPECT_EQ(PassPattern(), "-ppp-");
}

// Asked for again and again while a read runs: one more read after it, of
// the files as they are then.
TEST_P(RangeLoadTest, ReloadsAskedForDuringAReadMakeOneMore) {
  Running();
  HoldAdds(true);
  Write("peers.xml", kPeersAfter);
  ReloadRanges(kWindow);
  ASSERT_TRUE(fake.WaitFor([&] { return fake.addsWaiting == 1; }));
  Write("usr.xml", kUsrAfter);
  ReloadRanges(kWindow);
  ReloadRanges(kWindow);
  HoldAdds(false);
  ASSERT_TRUE(WaitForPosts(1));
  EXPECT_EQ(FinishRangeLoad(kWindow).outcome, RangesLoaded::kDone);
  EXPECT_TRUE(RangesLoading()) << "the read asked for meanwhile";
  ASSERT_TRUE(WaitForPosts(2));
  EXPECT_EQ(FinishRangeLoad(kWindow).outcome, RangesLoaded::kDone);
  EXPECT_FALSE(RangesLoading());
  EXPECT_EQ(PassPattern(), "-ppp-");
  EXPECT_EQ(FreePattern(), "-ff--");
  std::lock_guard guard(fake.Lock());
  EXPECT_EQ(fake.rangesLoadedPosts, 2);
}

// The end during the start's read waits for the loader's step in progress,
// then removes the filter as ever (the fixture checks that all is released).
TEST_P(RangeLoadTest, EndDuringTheReadIsClean) {
  dir.emplace(kPeers, kUsr);
  HoldAdds(true);
  fake.SetRoute(2, {{kLocal, 2}});
  ASSERT_TRUE(InitPacketFilter());
  ASSERT_TRUE(StartFilter(kWindow));
  WaitBound();
  ASSERT_TRUE(fake.WaitFor([&] { return fake.addsWaiting == 1; }));
  std::thread end([] { ShutdownPacketFilter(); });
  HoldAdds(false);
  end.join();
  EXPECT_FALSE(RangesLoading());
}

INSTANTIATE_TEST_SUITE_P(BothForms, RangeLoadTest, kBothForms, FormParamName);

}  // namespace
