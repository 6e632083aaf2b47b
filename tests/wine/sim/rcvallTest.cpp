// The receive-all stand-in of the simulated IP Helper, in this test's own
// process: loading the DLL redirects this program's Winsock imports, so the
// calls below are the program's own calls, made the way the route monitor and
// the listener make them.
#include "sim/simState.h"
#include "simTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using simtest::RunSim;

namespace {

constexpr long kSioRcvall = static_cast<long>(0x98000001u);
constexpr char kRouteAddr[] = "10.0.2.15";

sockaddr_in At(const char* dotted) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = inet_addr(dotted);
  return a;
}

// The port of the one receiver lumvex-sim lists at `addr`, 0 if none.
uint16_t ReceiverPort(const char* addr) {
  std::vector<sim::Receiver> receivers;
  if (sim::Receivers(&receivers) != NO_ERROR) return 0;
  for (const sim::Receiver& r : receivers)
    if (r.addr == inet_addr(addr) && r.pid == GetCurrentProcessId()) return r.port;
  return 0;
}

class RcvallStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunSim("reset").exitCode, 0u);
    ASSERT_EQ(RunSim(std::string("route 2 ") + kRouteAddr).exitCode, 0u);
    ASSERT_NE(simtest::LoadIpHelper().module, nullptr);
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override {
    RunSim("rcvall on");
    WSACleanup();
  }

  // socket, bind and SIO_RCVALL as the route monitor calls them; each
  // result (0 or the Winsock error) in order, the socket in *s.
  std::vector<int> Open(const char* addr, SOCKET* s) {
    std::vector<int> results;
    *s = socket(AF_INET, SOCK_RAW, IPPROTO_IP);
    results.push_back(*s == INVALID_SOCKET ? WSAGetLastError() : 0);
    if (*s == INVALID_SOCKET) return results;
    sockaddr_in a = At(addr);
    results.push_back(bind(*s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : WSAGetLastError());
    u_long on = 1;
    results.push_back(ioctlsocket(*s, kSioRcvall, &on) == 0 ? 0 : WSAGetLastError());
    return results;
  }
};

// A datagram fed to the receiver arrives whole, header first, whether the
// reader waits with select or with an event, blocking or not.
TEST_F(RcvallStandIn, DeliversWholeDatagramsToSelectAndEventWaits) {
  SOCKET s = INVALID_SOCKET;
  ASSERT_EQ(Open(kRouteAddr, &s), (std::vector<int>{0, 0, 0}));
  uint16_t port = ReceiverPort(kRouteAddr);
  ASSERT_NE(port, 0);

  simtest::SimRun feed = RunSim("traffic --from 10.1.2.3 --size 1500 --count 1");
  EXPECT_EQ(feed.out, "sent=1 bytes=1500 receivers=1\n");
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval wait{5, 0};
  ASSERT_EQ(select(0, &readable, nullptr, nullptr, &wait), 1);
  std::vector<char> buffer(65536);
  ASSERT_EQ(recv(s, buffer.data(), static_cast<int>(buffer.size()), 0), 1500);
  EXPECT_EQ(static_cast<unsigned char>(buffer[0]), 0x45);
  uint32_t source, destination;
  std::memcpy(&source, &buffer[12], 4);
  std::memcpy(&destination, &buffer[16], 4);
  EXPECT_EQ(source, inet_addr("10.1.2.3"));
  EXPECT_EQ(destination, inet_addr(kRouteAddr));

  HANDLE event = WSACreateEvent();
  ASSERT_NE(event, WSA_INVALID_EVENT);
  ASSERT_EQ(WSAEventSelect(s, event, FD_READ | FD_CLOSE), 0);
  EXPECT_EQ(WaitForMultipleObjects(1, &event, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(RunSim("traffic --from 203.0.113.5 --to 10.0.2.99 --size 19 --count 1").exitCode, 0u);
  ASSERT_EQ(WaitForMultipleObjects(1, &event, FALSE, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  WSANETWORKEVENTS happened{};
  ASSERT_EQ(WSAEnumNetworkEvents(s, event, &happened), 0);
  EXPECT_TRUE(happened.lNetworkEvents & FD_READ);
  EXPECT_EQ(recv(s, buffer.data(), static_cast<int>(buffer.size()), 0), 19);
  EXPECT_EQ(recv(s, buffer.data(), static_cast<int>(buffer.size()), 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  WSACloseEvent(event);

  EXPECT_EQ(closesocket(s), 0);
  EXPECT_EQ(ReceiverPort(kRouteAddr), 0) << "closed, it is no receiver any more";
  EXPECT_EQ(RunSim("traffic --count 1").exitCode, 1u) << "nothing to feed";
}

// How each call fails: plain Wine's own answer with the stand-in off, the
// simulated failures, and what the platform refuses anyway.
TEST_F(RcvallStandIn, FailsEachCallAsAsked) {
  struct Case {
    const char* mode;
    const char* addr;
    std::vector<int> results;
  } const cases[] = {
      {"fail-socket", kRouteAddr, {WSAEACCES}},
      {"fail-bind", kRouteAddr, {0, WSAEADDRNOTAVAIL, WSAEINVAL}},
      {"fail-rcvall", kRouteAddr, {0, 0, WSAEOPNOTSUPP}},
      {"on", "10.9.9.9", {0, WSAEADDRNOTAVAIL, WSAEINVAL}},  // not an address of this host
      {"on", "0.0.0.0", {0, 0, WSAEINVAL}},                  // receive-all needs an interface
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.addr);
    ASSERT_EQ(RunSim(std::string("rcvall ") + c.mode).exitCode, 0u);
    SOCKET s = INVALID_SOCKET;
    EXPECT_EQ(Open(c.addr, &s), c.results);
    EXPECT_EQ(ReceiverPort(c.addr), 0);
    if (s != INVALID_SOCKET) {
      EXPECT_EQ(closesocket(s), 0);
    }
  }
  ASSERT_EQ(RunSim("rcvall off").exitCode, 0u);
  SOCKET s = socket(AF_INET, SOCK_RAW, IPPROTO_IP);
  EXPECT_EQ(s, INVALID_SOCKET) << "Wine itself has no raw socket for protocol 0";
  if (s != INVALID_SOCKET) closesocket(s);
}

// The IPv6 stand-in: bound to an IPv6 address of the route, switched on at IP
// level as Windows 10/11 allows (XP knows only RCVALL_ON), it is fed the IPv6
// datagrams of a feed and none of the IPv4 ones. The buffer the program asks
// for reaches it, unless the mode refuses it.
TEST_F(RcvallStandIn, ServesIpv6AndTheBufferAsked) {
  ASSERT_EQ(RunSim(std::string("route 2 ") + kRouteAddr + " 2001:db8:2::15 fe80::15").exitCode, 0u);
  ASSERT_EQ(RunSim("mode win10").exitCode, 0u);
  auto open6 = [](const char* text, u_long level, SOCKET* s) {
    std::vector<int> results;
    *s = socket(AF_INET6, SOCK_RAW, IPPROTO_IPV6);
    results.push_back(*s == INVALID_SOCKET ? WSAGetLastError() : 0);
    if (*s == INVALID_SOCKET) return results;
    int size = 4 << 20;
    results.push_back(setsockopt(*s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size) == 0
                          ? 0
                          : WSAGetLastError());
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &a.sin6_addr);
    results.push_back(bind(*s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : WSAGetLastError());
    results.push_back(ioctlsocket(*s, kSioRcvall, &level) == 0 ? 0 : WSAGetLastError());
    return results;
  };
  SOCKET s = INVALID_SOCKET;
  ASSERT_EQ(open6("2001:db8:2::15", 3, &s), (std::vector<int>{0, 0, 0, 0}));
  int granted = 0, length = sizeof granted;
  ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&granted), &length), 0);
  EXPECT_GE(granted, 4 << 20);
  EXPECT_EQ(RunSim("rcvall").out.find("receiver=2001:db8:2::15 port="), std::string("mode=on\nreceivers=1\n").size());
  EXPECT_EQ(RunSim("traffic --from 10.1.2.3 --size 1500 --count 1").out, "sent=0 bytes=0 receivers=0\n");
  EXPECT_EQ(RunSim("traffic --from 2001:db8:10::5 --size 1300 --count 1").out, "sent=1 bytes=1300 receivers=1\n");
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval wait{5, 0};
  ASSERT_EQ(select(0, &readable, nullptr, nullptr, &wait), 1);
  std::vector<char> buffer(65536);
  ASSERT_EQ(recv(s, buffer.data(), static_cast<int>(buffer.size()), 0), 1300);
  in6_addr source{}, destination{};
  std::memcpy(&source, &buffer[8], 16);
  std::memcpy(&destination, &buffer[24], 16);
  char text[64];
  EXPECT_EQ(static_cast<unsigned char>(buffer[0]) >> 4, 6);
  EXPECT_EQ(std::string(inet_ntop(AF_INET6, &source, text, sizeof text)), "2001:db8:10::5");
  EXPECT_EQ(std::string(inet_ntop(AF_INET6, &destination, text, sizeof text)), "2001:db8:2::15");
  EXPECT_EQ(closesocket(s), 0);

  struct Case {
    const char* mode;  // of the service, then of the stand-in
    const char* addr;
    u_long level;
    std::vector<int> results;
  } const cases[] = {
      {"mode legacy", "2001:db8:2::15", 3, {0, 0, 0, WSAEINVAL}},  // XP: no IP level
      {"mode legacy", "2001:db8:2::15", 1, {0, 0, 0, 0}},
      {"rcvall small-buffer", "2001:db8:2::15", 1, {0, WSAENOBUFS, 0, 0}},
      {"rcvall on", "2001:db8:9::1", 1, {0, 0, WSAEADDRNOTAVAIL, WSAEINVAL}},  // not this host's
      {"rcvall on", "::", 1, {0, 0, 0, WSAEINVAL}},                            // receive-all needs an interface
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.addr);
    ASSERT_EQ(RunSim(c.mode).exitCode, 0u);
    EXPECT_EQ(open6(c.addr, c.level, &s), c.results);
    if (s != INVALID_SOCKET) {
      EXPECT_EQ(closesocket(s), 0);
    }
  }
  RunSim("mode win10");
}

// Every other socket is Winsock's own.
TEST_F(RcvallStandIn, LeavesOtherSocketsAlone) {
  SOCKET udp = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  ASSERT_NE(udp, INVALID_SOCKET);
  sockaddr_in loopback = At("127.0.0.1");
  ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
  u_long on = 1;
  EXPECT_EQ(ioctlsocket(udp, kSioRcvall, &on), SOCKET_ERROR) << "Wine's own answer";
  EXPECT_EQ(ReceiverPort("127.0.0.1"), 0);
  EXPECT_EQ(closesocket(udp), 0);
}

}  // namespace
