// The counts' check and the permit past the firewall in the shell: the main
// window with the real tray controller; the filter's counters, the
// interface's counter, the permit and the notification area are faked.
#include <gtest/gtest.h>

#include <string>

#include "app/countWatch.h"
#include "app/mainWindow.h"
#include "app/shellController.h"
#include "app/trayController.h"
#include "fakeShell.h"
#include "platform/mainWindowIds.h"
#include "texts/texts.h"

namespace {

class CountWatchTest : public MainWindowTest {
 protected:
  // A minute in which the listener counted and the interface received so
  // many unicast datagrams.
  void Minute(std::uint64_t counted, std::uint64_t received) {
    ShellRecorder& r = Recorder();
    r.datagrams += counted;
    r.traffic.paid += counted * 1000;
    if (r.interfaceUnicast) r.interfaceUnicast->packets += received;
    SendMessageW(window, WM_TIMER, kMinuteTimerId, 0);
  }
  void SwitchInternet() { RunTrayCommand(window, kCmdInternet); }
  // The balloons shown so far, title and text.
  std::vector<std::string> Balloons() const {
    std::vector<std::string> shown;
    for (const NOTIFYICONDATAW& d : Recorder().notified)
      if (d.uFlags & NIF_INFO) shown.push_back(Cp1251FromWide(d.szInfoTitle) + "|" + Cp1251FromWide(d.szInfo));
    return shown;
  }
};

TEST_F(CountWatchTest, ARefusedPermitIsSaidOnceAtTheStart) {
  Recorder().permitAnswer = 5;
  Recorder().interfaceUnicast = InterfaceUnicast{2, 0, false};
  Create();
  EXPECT_EQ(Recorder().permits, 1);
  for (int i = 0; i < 3; ++i) Minute(100, 100);
  EXPECT_EQ(Recorder().permits, 1) << "asked at the start only";
  EXPECT_EQ(Balloons(), std::vector<std::string>{std::string(texts::kFirewallTitle) + "|" + texts::kFirewallBefore +
                                                 "5" + texts::kFirewallAfter});
}

TEST_F(CountWatchTest, APermitInPlaceSaysNothing) {
  Recorder().interfaceUnicast = InterfaceUnicast{2, 0, false};
  Create();
  EXPECT_EQ(Recorder().permits, 1);
  EXPECT_TRUE(Balloons().empty());
}

TEST_F(CountWatchTest, MinuteTicksBringOneBalloonWhenTheCountsFallShort) {
  Recorder().interfaceUnicast = InterfaceUnicast{2, 5'000'000, false};
  Create();
  SwitchInternet();  // open
  Minute(0, 0);      // the first reading
  for (int i = 0; i < 5; ++i) Minute(300, 306);
  EXPECT_TRUE(Balloons().empty()) << "a healthy line";
  EXPECT_EQ(CountedShareNow(), 98u);
  Recorder().datagrams += 10;  // free datagrams count as well
  EXPECT_EQ(CountedShareNow(), 98u);

  // The first minute whose datagrams go uncounted takes the window below 80 %:
  // (1200 + 10) counted of (1224 + 300) received.
  Minute(0, 300);
  ASSERT_EQ(Balloons().size(), 1u);
  EXPECT_EQ(Balloons()[0],
            std::string(texts::kShortfallTitle) + "|" + texts::kShortfallBefore + "79" + texts::kShortfallAfter);
  EXPECT_EQ(Recorder().notified.back().dwInfoFlags, static_cast<DWORD>(NIIF_WARNING));
  for (int i = 0; i < 5; ++i) Minute(0, 300);
  EXPECT_EQ(Balloons().size(), 1u) << "once for the episode";
  EXPECT_EQ(CountedShareNow(), 0u);

  Recorder().interfaceUnicast.reset();
  EXPECT_EQ(CountedShareNow(), std::nullopt) << "the interface's counter cannot be read";
  Minute(0, 0);
  EXPECT_EQ(Balloons().size(), 1u);
}

// The filter drops what the interface received while the Internet is closed:
// the share is shown, and only a window wholly open may bring the balloon.
TEST_F(CountWatchTest, AClosedInternetShowsTheShareWithoutABalloon) {
  Recorder().interfaceUnicast = InterfaceUnicast{2, 0, false};
  Create();
  Minute(0, 0);
  for (int i = 0; i < 8; ++i) Minute(0, 300);
  EXPECT_TRUE(Balloons().empty()) << "closed from the start";
  EXPECT_EQ(CountedShareNow(), 0u);

  SwitchInternet();  // open
  for (int i = 0; i < 3; ++i) Minute(0, 300);
  SwitchInternet();  // closed for a moment within the minute
  SwitchInternet();
  for (int i = 0; i < 5; ++i) Minute(0, 300);
  EXPECT_TRUE(Balloons().empty()) << "every window so far had a closed moment";
  Minute(0, 300);
  ASSERT_EQ(Balloons().size(), 1u) << "five minutes open throughout";
  EXPECT_EQ(Balloons()[0],
            std::string(texts::kShortfallTitle) + "|" + texts::kShortfallBefore + "0" + texts::kShortfallAfter);
}

// Closed for some minutes: the first window wholly open after the opening
// is the first that may tell.
TEST_F(CountWatchTest, AfterClosedMinutesTheFirstOpenWindowTells) {
  Recorder().interfaceUnicast = InterfaceUnicast{2, 0, false};
  Create();
  SwitchInternet();  // open
  Minute(0, 0);
  SwitchInternet();  // closed
  for (int i = 0; i < 3; ++i) Minute(0, 300);
  SwitchInternet();  // open again
  Minute(0, 300);    // the minute began closed
  for (int i = 0; i < 4; ++i) Minute(0, 300);
  EXPECT_TRUE(Balloons().empty());
  Minute(0, 300);
  EXPECT_EQ(Balloons().size(), 1u) << "five minutes open throughout";
}

}  // namespace
