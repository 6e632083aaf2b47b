// The filter and the service it lives in: WFP's filtering engine stops and
// runs again while the filter stands, closed, open or with the route moving.
// The fake engine takes every filter of a session with it, as the platform
// does; the window's part is played here by handing each posted
// WM_FILTERSERVICE to FollowFilterService, as the shell does.
#include "filterFixture.h"

#include "filter/legacy/legacyForm.h"
#include "filter/wfp/wfpService.h"
#include "platform/addressText.h"
#include "texts/texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kPeers =
    "<RANGES><NET addr=\"10.0.0.0\" mask=\"255.0.0.0\"/><NET addr=\"192.168.1.0\" mask=\"255.255.255.0\"/></RANGES>";
const char* const kOutside = "192.0.2.99";

const char* TurnName(ServiceTurn t) {
  switch (t) {
    case ServiceTurn::kNone: return "none";
    case ServiceTurn::kStopped: return "stopped";
    case ServiceTurn::kBack: return "back";
    case ServiceTurn::kWaiting: return "waiting";
  }
  return "?";
}

class FilterServiceTest : public FilterFixture {
 protected:
  void SetUp() override {
    FilterFixture::SetUp();
    fake.Offer(Form::kWfp);
  }
  // Set up over kPeers and bound to interface 2, the monitor waiting, and
  // the engine's watch armed where it can be.
  void Start() {
    dir.emplace(kPeers, kEmptyRanges);
    ASSERT_TRUE(InitPacketFilter());
    ASSERT_TRUE(SetupFilter(kWindow));
    Route(2);
    // The watch's first look comes on its own thread: a stop before it has
    // armed would be heard only then.
    bool notifies;
    {
      std::lock_guard guard(fake.Lock());
      notifies = !fake.notifyMissing && fake.notifyAnswers.empty();
    }
    if (notifies && ActiveFilterForm->watchService) {
      ASSERT_TRUE(fake.WatchArmed());
    }
  }
  // Moves the route and returns once the monitor is bound there and waits.
  void Route(DWORD index) {
    fake.SetRoute(index, {{Ip("10.99.0.1"), index}});
    Settled(index);
  }
  void Settled(DWORD index) {
    ASSERT_TRUE(fake.WaitFor([&] { return fake.BoundIndex() == index && fake.pendingWaits.size() == 1; }));
    ASSERT_TRUE(fake.WaitFor([&] { return IsFilterBound(); }));
  }
  // The window's loop: every WM_FILTERSERVICE posted so far, in order, as
  // "news: turn".
  std::vector<std::string> Deliver(bool internetOpen) {
    std::vector<ServiceNews> notices;
    {
      std::lock_guard guard(fake.Lock());
      notices.swap(fake.serviceNotices);
    }
    std::vector<std::string> turns;
    const char* names[] = {"stopped", "running", "filter lost", "waiting"};
    for (ServiceNews news : notices)
      turns.push_back(std::string(names[static_cast<unsigned>(news)]) + ": " +
                      TurnName(FollowFilterService(kWindow, news, internetOpen)));
    return turns;
  }
  static std::string Spans(const std::vector<WfpSpan>& spans) {
    std::string text;
    for (const WfpSpan& s : spans)
      text += (text.empty() ? "" : ",") + std::to_string(s.first) + "-" + std::to_string(s.last) + " " +
              Ipv6Text(s.first6) + "-" + Ipv6Text(s.last6);
    return text.empty() ? "-" : text;
  }
  // Every filter of every session, sorted: what stands, whatever the order it came in.
  std::vector<std::string> Rules() {
    std::lock_guard guard(fake.Lock());
    std::vector<std::string> rules;
    for (const auto& [h, e] : fake.engines)
      for (const WfpRule& r : e.rules)
        rules.push_back(
            std::to_string(r.layer) + (r.transport ? " transport " : " packet ") + std::to_string(r.weight) +
            (r.permit ? " permit " : " block ") + (r.hasIndex ? std::to_string(r.ifIndex) : "-") + " " +
            Spans(r.remotes) + " " + (r.hasProtocol ? std::to_string(r.protocol) : "-") + " " +
            (r.hasLocalPort ? std::to_string(r.localPortFirst) + "-" + std::to_string(r.localPortLast) : "-") + " " +
            (r.hasRemotePort ? std::to_string(r.remotePortFirst) + "-" + std::to_string(r.remotePortLast) : "-"));
    std::sort(rules.begin(), rules.end());
    return rules;
  }
  bool Passes(const char* remote, DWORD index) {
    std::lock_guard guard(fake.Lock());
    return fake.Passes(true, Ip(remote), index) && fake.Passes(false, Ip(remote), index) && fake.PassesV6(true, index);
  }
  std::size_t Sessions() {
    std::lock_guard guard(fake.Lock());
    return fake.engines.size();
  }
};

// Closed and open alike: the stop takes the filter, the icon may no longer
// say it filters, the user is told once; the return sets everything again,
// bound where the route is, open as the setting has it; and a second outage
// is told again.
TEST_F(FilterServiceTest, AStopTakesTheFilterAndTheReturnSetsItAgain) {
  for (bool open : {false, true}) {
    SCOPED_TRACE(open ? "open" : "closed");
    Start();
    if (open) {
      ASSERT_TRUE(SwitchInternet(kWindow, true));
    }
    const std::vector<std::string> standing = Rules();
    ASSERT_EQ(standing.size(), open ? 34u : 28u)
        << "sixteen for the link, the two ranges in one filter each way, four drops, and pass-all at the transport "
           "layers; four "
           "drops, the ranges in one filter each way and pass-all at the forwarding layers";
    EXPECT_EQ(Passes(kOutside, 2), open);

    for (int outage = 0; outage < 2; ++outage) {
      fake.StopService();
      // A stop pending, then the stop.
      EXPECT_EQ(Deliver(open), (std::vector<std::string>{"stopped: stopped", "stopped: none"})) << "told once";
      EXPECT_FALSE(IsFilterBound());
      EXPECT_FALSE(RouteMonitorThread.joinable()) << "no binding on a session that is gone";
      EXPECT_TRUE(Passes(kOutside, 2)) << "nothing stands";
      {
        std::lock_guard guard(fake.Lock());
        EXPECT_TRUE(fake.filterErrors.empty());
      }

      fake.StartService();
      EXPECT_EQ(Deliver(open), (std::vector<std::string>{"running: back"})) << "a start pending is no service yet";
      Settled(2);
      EXPECT_EQ(Rules(), standing);
      EXPECT_EQ(Passes(kOutside, 2), open);
      EXPECT_EQ(Sessions(), 1u) << "the lost session was closed";
      EXPECT_EQ(SwitchInternet(kWindow, open), open) << "the gate knows what is on the new filter";
    }
    ShutdownPacketFilter();
    ExpectReleased();
  }
}

// While the engine is away the gate keeps the user's setting and touches
// nothing; the filter comes back as the setting is then: a timed opening
// that ran out meanwhile comes back closed, an opening made meanwhile open.
TEST_F(FilterServiceTest, TheGateWaitsForTheFilterWhileTheEngineIsAway) {
  struct Case {
    const char* what;
    bool before, during;
  };
  const Case cases[] = {{"closed when open", true, false}, {"opened when closed", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    SwitchInternet(kWindow, c.before);
    fake.StopService();
    Deliver(c.before);
    std::vector<std::string> empty = Rules();
    int changes = 0;
    {
      std::lock_guard guard(fake.Lock());
      changes = fake.changeCalls;
    }
    EXPECT_EQ(SwitchInternet(kWindow, c.during), c.during) << "the setting stands";
    {
      std::lock_guard guard(fake.Lock());
      EXPECT_EQ(fake.changeCalls, changes) << "no call on a session that is gone";
    }
    fake.StartService();
    Deliver(c.during);
    Settled(2);
    EXPECT_EQ(Passes(kOutside, 2), c.during);
    ShutdownPacketFilter();
    ExpectReleased();
  }
}

// Without the engine's subscription a stop shows in the next call that
// fails: the gate's or the route monitor's. Either tells the window, and the
// minute tick (FollowFilterService with `running`) sets the filter again
// once the engine is back; before that, a try leaves nothing behind.
TEST_F(FilterServiceTest, AFailedCallTellsOfTheStopWhereNothingIsSubscribed) {
  struct Case {
    const char* what;
    bool byRoute;
  };
  for (const Case& c : {Case{"the gate", false}, Case{"the route monitor", true}}) {
    SCOPED_TRACE(c.what);
    fake.notifyMissing = true;
    Start();
    fake.StopService();
    {
      std::lock_guard guard(fake.Lock());
      EXPECT_TRUE(fake.serviceNotices.empty()) << "nobody subscribed";
    }
    if (c.byRoute) {
      fake.SetRoute(3, {{Ip("10.99.0.3"), 3}});
      ASSERT_TRUE(fake.WaitFor([&] { return !fake.serviceNotices.empty(); }));
      EXPECT_FALSE(IsFilterBound());
    } else {
      EXPECT_TRUE(SwitchInternet(kWindow, true)) << "nothing filters: open as asked";
    }
    const bool open = !c.byRoute;
    // The service control manager says the engine is away: nothing is tried
    // until it runs.
    EXPECT_EQ(Deliver(open), (std::vector<std::string>{"filter lost: stopped"}));
    EXPECT_EQ(FollowFilterService(kWindow, ServiceNews::kRunning, open), ServiceTurn::kNone)
        << "a tick while it is away";
    fake.StartService();
    EXPECT_EQ(FollowFilterService(kWindow, ServiceNews::kRunning, open), ServiceTurn::kBack);
    Settled(c.byRoute ? 3 : 2);
    EXPECT_EQ(Passes(kOutside, c.byRoute ? 3 : 2), open);
    EXPECT_EQ(FollowFilterService(kWindow, ServiceNews::kRunning, open), ServiceTurn::kNone)
        << "the next tick finds it standing";
    ShutdownPacketFilter();
    ExpectReleased();
    fake.Uninstall();
    fake.Install();
    fake.Offer(Form::kWfp);
  }
}

// A restart nobody heard of: the session's next call finds that the engine
// knows it no more, and the filter is set again at once.
TEST_F(FilterServiceTest, ARestartNobodyHeardOfShowsInTheNextCall) {
  for (bool byRoute : {false, true}) {
    SCOPED_TRACE(byRoute ? "the route monitor" : "the gate");
    fake.notifyMissing = true;
    Start();
    fake.StopService();
    fake.StartService();
    if (byRoute) {
      fake.SetRoute(3, {{Ip("10.99.0.3"), 3}});
      ASSERT_TRUE(fake.WaitFor([&] { return !fake.serviceNotices.empty(); }));
    } else {
      EXPECT_TRUE(SwitchInternet(kWindow, true));
    }
    const bool open = !byRoute;
    EXPECT_EQ(Deliver(open), (std::vector<std::string>{"filter lost: back"}));
    Settled(byRoute ? 3 : 2);
    EXPECT_EQ(Passes(kOutside, byRoute ? 3 : 2), open);
    EXPECT_EQ(Sessions(), 1u);
    ShutdownPacketFilter();
    ExpectReleased();
    fake.Uninstall();
    fake.Install();
    fake.Offer(Form::kWfp);
  }
}

// A restart over before the window hears of it: the filter is set again
// once, at the word of the return, not at each word of the stop.
TEST_F(FilterServiceTest, ARestartHeardLateSetsTheFilterOnce) {
  Start();
  SwitchInternet(kWindow, true);
  const std::vector<std::string> standing = Rules();
  fake.StopService();
  fake.StartService();
  int creates = 0;
  {
    std::lock_guard guard(fake.Lock());
    creates = fake.creates;
  }
  EXPECT_EQ(Deliver(true), (std::vector<std::string>{"stopped: stopped", "stopped: none", "running: back"}));
  Settled(2);
  EXPECT_EQ(Rules(), standing);
  std::lock_guard guard(fake.Lock());
  EXPECT_EQ(fake.creates, creates + 1);
}

// An engine that runs but will not take the filter yet is tried again at
// the next word of it; one that refuses it for another reason ends it, with
// the set-up's message, and is not tried again. A shutdown while the filter
// is away releases what the engine left.
TEST_F(FilterServiceTest, AFilterTheEngineRefusesIsEndedAsAFailedSetupIs) {
  Start();
  fake.StopService();
  Deliver(false);
  fake.wfpCreateError = 1753;  // the sublayer: the engine's endpoint is not there yet
  fake.StartService();
  EXPECT_EQ(Deliver(false), (std::vector<std::string>{"running: none"}));
  EXPECT_EQ(Sessions(), 0u);
  EXPECT_FALSE(IsFilterBound());
  fake.wfpCreateError = 0;
  EXPECT_EQ(FollowFilterService(kWindow, ServiceNews::kRunning, false), ServiceTurn::kBack);
  Settled(2);

  fake.StopService();
  Deliver(false);
  fake.addError = 1450;  // ERROR_NO_SYSTEM_RESOURCES, for the ranges
  fake.StartService();
  EXPECT_EQ(Deliver(false), (std::vector<std::string>{"running: none"}));
  {
    std::lock_guard guard(fake.Lock());
    ASSERT_EQ(fake.filterErrors.size(), 1u);
    EXPECT_NE(fake.filterErrors[0].find(texts::kReasonLimit), std::string::npos);
    EXPECT_EQ(fake.LiveFilters(), 0);
  }
  EXPECT_EQ(FollowFilterService(kWindow, ServiceNews::kRunning, false), ServiceTurn::kNone) << "not tried again";
  EXPECT_TRUE(SwitchInternet(kWindow, true)) << "no filter: nothing is filtered";
  fake.addError = 0;

  // Set up afresh, then shut down while the engine has the filter away.
  ASSERT_TRUE(SetupFilter(kWindow));
  Settled(2);
  fake.StopService();
  Deliver(false);
  ShutdownPacketFilter();
  ExpectReleased();
}

// The engine's service is away when the filter is set up (not started yet,
// or stopped): no message box, the user is told once that filtering waits,
// and once the service runs the whole filter stands, as the setting then
// has it. Where nothing notifies, the minute tick finds the return.
TEST_F(FilterServiceTest, AServiceAwayAtTheSetUpIsWaitedFor) {
  struct Case {
    const char* what;
    bool notify, open;
  };
  const Case cases[] = {{"notified, closed", true, false},
                        {"notified, opened while away", true, true},
                        {"only the minute tick", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake.notifyMissing = !c.notify;
    dir.emplace(kPeers, kEmptyRanges);
    fake.SetRoute(2, {{Ip("10.99.0.1"), 2}});
    ASSERT_TRUE(InitPacketFilter());
    fake.StopService();
    EXPECT_TRUE(SetupFilter(kWindow)) << "the filter waits";
    EXPECT_EQ(Deliver(false), (std::vector<std::string>{"waiting: waiting"}));
    EXPECT_FALSE(IsFilterBound());
    EXPECT_TRUE(FilterWaitsForService());
    EXPECT_TRUE(Passes(kOutside, 2)) << "nothing stands";
    EXPECT_EQ(SwitchInternet(kWindow, c.open), c.open) << "the setting stands";
    EXPECT_EQ(FollowFilterService(kWindow, ServiceNews::kRunning, c.open), ServiceTurn::kNone) << "a tick while away";
    {
      std::lock_guard guard(fake.Lock());
      EXPECT_TRUE(fake.filterErrors.empty()) << "no message box";
      EXPECT_TRUE(fake.serviceNotices.empty());
    }

    if (c.notify) {
      ASSERT_TRUE(fake.WatchArmed());
    }
    fake.StartService();
    if (c.notify) {
      EXPECT_EQ(Deliver(c.open), (std::vector<std::string>{"running: back"}));
    } else {
      EXPECT_EQ(Deliver(c.open), std::vector<std::string>{}) << "nothing notifies";
      EXPECT_EQ(FollowFilterService(kWindow, ServiceNews::kRunning, c.open), ServiceTurn::kBack);
    }
    Settled(2);
    EXPECT_FALSE(FilterWaitsForService());
    EXPECT_EQ(Rules().size(), c.open ? 34u : 28u);
    EXPECT_EQ(Passes(kOutside, 2), c.open);
    ShutdownPacketFilter();
    ExpectReleased();
    fake.Uninstall();
    fake.Install();
    fake.Offer(Form::kWfp);
  }
}

// The watch's first look may come after the service moved on from what the
// set-up found (its thread starts late; a first open that failed is tried
// again only a minute later): a return since is told, and so is a stop.
TEST_F(FilterServiceTest, WhatChangedBeforeTheWatchLookedIsTold) {
  for (bool away : {true, false}) {
    SCOPED_TRACE(away ? "away at the set-up, back before the look" : "set, stopped before the look");
    dir.emplace(kPeers, kEmptyRanges);
    fake.SetRoute(2, {{Ip("10.99.0.1"), 2}});
    ASSERT_TRUE(InitPacketFilter());
    if (away) fake.StopService();
    {
      std::lock_guard guard(fake.Lock());
      fake.watchOpensHeld = true;
    }
    ASSERT_TRUE(SetupFilter(kWindow));
    if (away) {
      EXPECT_EQ(Deliver(false), (std::vector<std::string>{"waiting: waiting"}));
      fake.StartService();
    } else {
      Settled(2);
      fake.StopService();
    }
    {
      std::lock_guard guard(fake.Lock());
      fake.watchOpensHeld = false;
    }
    ASSERT_TRUE(fake.WatchArmed());
    EXPECT_EQ(Deliver(false), (std::vector<std::string>{away ? "running: back" : "stopped: stopped"}));
    if (!away) {
      EXPECT_TRUE(Passes(kOutside, 2));
      fake.StartService();
      EXPECT_EQ(Deliver(false), (std::vector<std::string>{"running: back"}));
    }
    Settled(2);
    EXPECT_FALSE(Passes(kOutside, 2));
    ShutdownPacketFilter();
    ExpectReleased();
    fake.Uninstall();
    fake.Install();
    fake.Offer(Form::kWfp);
  }
}

// Without NotifyServiceStatusChangeW only the minute tick's probe of the
// session sees the engine go: a stop, and a stop and return between two
// ticks alike.
TEST_F(FilterServiceTest, WithoutNotificationsTheMinuteProbeFindsTheLoss) {
  for (bool back : {false, true}) {
    SCOPED_TRACE(back ? "stopped and back before the tick" : "stopped at the tick");
    fake.notifyMissing = true;
    Start();
    EXPECT_EQ(FollowFilterService(kWindow, ServiceNews::kRunning, false), ServiceTurn::kNone) << "it stands";
    fake.StopService();
    if (back) fake.StartService();
    {
      std::lock_guard guard(fake.Lock());
      EXPECT_TRUE(fake.serviceNotices.empty()) << "nothing watches";
    }
    EXPECT_EQ(FollowFilterService(kWindow, ServiceNews::kRunning, false),
              back ? ServiceTurn::kBack : ServiceTurn::kStopped);
    if (!back) {
      EXPECT_FALSE(IsFilterBound());
      EXPECT_TRUE(Passes(kOutside, 2));
      EXPECT_EQ(FollowFilterService(kWindow, ServiceNews::kRunning, false), ServiceTurn::kNone);
      fake.StartService();
      EXPECT_EQ(FollowFilterService(kWindow, ServiceNews::kRunning, false), ServiceTurn::kBack);
    }
    Settled(2);
    EXPECT_FALSE(Passes(kOutside, 2));
    EXPECT_EQ(Sessions(), 1u);
    ShutdownPacketFilter();
    ExpectReleased();
    fake.Uninstall();
    fake.Install();
    fake.Offer(Form::kWfp);
  }
}

// The watch arms the manager's notification again after each one, for every
// state but the present; where the manager asks for a new handle (the
// service marked for deletion, a client lagging behind) it opens one and
// goes on, and a state that changed meanwhile is told.
TEST_F(FilterServiceTest, TheWatchArmsAgainAndReopensWhereTheManagerAsks) {
  Start();
  ASSERT_TRUE(fake.WatchArmed());
  int opens = 0, arms = 0;
  {
    std::lock_guard guard(fake.Lock());
    opens = fake.serviceOpens;
    arms = fake.notifyCalls;
    ASSERT_EQ(fake.arms.size(), 1u);
    EXPECT_EQ(fake.arms[0].mask,
              NotifyBitOf(kServiceStopped) | NotifyBitOf(kServiceStopPending) | NotifyBitOf(kServiceStartPending))
        << "armed for every state but running";
    fake.notifyAnswers = {1072, 1294};  // ERROR_SERVICE_MARKED_FOR_DELETE, ERROR_SERVICE_NOTIFY_CLIENT_LAGGING
  }
  fake.StopService();
  EXPECT_EQ(Deliver(false), (std::vector<std::string>{"stopped: stopped"})) << "heard at the stop pending";
  {
    std::lock_guard guard(fake.Lock());
    EXPECT_EQ(fake.serviceOpens, opens + 2) << "a new handle for each refusal";
    EXPECT_EQ(fake.serviceHandles.size(), 1u) << "the refused ones closed";
    EXPECT_EQ(fake.arms[0].mask,
              NotifyBitOf(kServiceRunning) | NotifyBitOf(kServiceStopPending) | NotifyBitOf(kServiceStartPending));
    EXPECT_GT(fake.notifyCalls, arms + 2);
  }
  fake.StartService();
  EXPECT_EQ(Deliver(false), (std::vector<std::string>{"running: back"}));
  Settled(2);
  EXPECT_FALSE(Passes(kOutside, 2));
  ShutdownPacketFilter();
  ExpectReleased();
}

// The legacy filter lives in no service that stops: nothing is watched and
// nothing follows.
TEST_F(FilterServiceTest, TheLegacyFormFollowsNothing) {
  fake.Offer(Form::kLegacy);
  Start();
  ASSERT_EQ(ActiveFilterForm, &kLegacyForm);
  for (ServiceNews news : {ServiceNews::kStopped, ServiceNews::kFilterLost, ServiceNews::kRunning})
    EXPECT_EQ(FollowFilterService(kWindow, news, false), ServiceTurn::kNone);
  EXPECT_TRUE(IsFilterBound());
  EXPECT_FALSE(Passes(kOutside, 2));
}

// Under ThreadSanitizer: the engine stops and starts while the route moves
// and the user opens and closes; each outage ends with the filter bound to
// the last route and as the last setting has it.
TEST_F(FilterServiceTest, OutagesWhileTheRouteMoves) {
  Start();
  bool open = false;
  for (int i = 0; i < 20; ++i) {
    std::thread flapper([&] {
      for (int k = 0; k < 20; ++k) fake.SetRoute(k % 2 == 0 ? 4 : 5, {{Ip("10.4.0.1"), 4}, {Ip("10.5.0.1"), 5}});
    });
    fake.StopService();
    open = i % 3 == 0;
    SwitchInternet(kWindow, open);
    Deliver(open);
    fake.StartService();
    flapper.join();
    Deliver(open);
    fake.SetRoute(4, {{Ip("10.4.0.1"), 4}});
    Settled(4);
    ASSERT_EQ(Passes(kOutside, 4), open) << i;
    ASSERT_EQ(Sessions(), 1u) << i;
  }
}

// The system check asks whether the watch holds the platform's one
// notification before it would register one of its own.
TEST_F(FilterServiceTest, TheWatchSaysWhetherItsNotificationIsRegistered) {
  fake.notifyMissing = true;
  Start();
  EXPECT_FALSE(wfp::ServiceWatchArmed()) << "nothing to register with";
  ShutdownPacketFilter();
  fake.notifyMissing = false;
  Start();
  ASSERT_TRUE(fake.WatchArmed());
  EXPECT_TRUE(fake.WaitFor([] { return wfp::ServiceWatchArmed(); }));
  ShutdownPacketFilter();
  EXPECT_FALSE(wfp::ServiceWatchArmed()) << "the watch ended";
  ExpectReleased();
}

}  // namespace
