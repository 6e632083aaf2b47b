// The receive-all stand-in of the simulated IP Helper, in this test's own
// process: loading the DLL redirects this program's Winsock imports, so the
// calls below are the program's own calls, made the way the route monitor and
// the listener make them.
#include "sim/model/simState.h"
#include "simTestSupport.h"

#include <mswsock.h>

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
    RunSim("rcvall6 header ipv6");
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

// An IPv6 socket of `protocol` at `text`, switched on at IP level; each
// step's result (0 or the Winsock error) in order.
std::vector<int> Open6(const char* text, int protocol, SOCKET* s) {
  std::vector<int> results;
  *s = socket(AF_INET6, SOCK_RAW, protocol);
  results.push_back(*s == INVALID_SOCKET ? WSAGetLastError() : 0);
  if (*s == INVALID_SOCKET) return results;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  inet_pton(AF_INET6, text, &a.sin6_addr);
  results.push_back(bind(*s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : WSAGetLastError());
  u_long level = 3;
  results.push_back(ioctlsocket(*s, kSioRcvall, &level) == 0 ? 0 : WSAGetLastError());
  return results;
}

std::string Text(const void* address) {
  char text[64];
  return inet_ntop(AF_INET6, const_cast<void*>(address), text, sizeof text);
}

// Which protocol SIO_RCVALL takes for an IPv6 socket is a mode: creating
// and binding one of the other protocol succeed, switching it on fails.
TEST_F(RcvallStandIn, TakesTheIpv6ProtocolsTheModeAccepts) {
  ASSERT_EQ(RunSim(std::string("route 2 ") + kRouteAddr + " 2001:db8:2::15").exitCode, 0u);
  ASSERT_EQ(RunSim("mode win10").exitCode, 0u);
  struct Case {
    const char* mode;
    int protocol;
    std::vector<int> results;
  } const cases[] = {
      {"ipv6", IPPROTO_IPV6, {0, 0, 0}},         {"ipv6", IPPROTO_IP, {0, 0, WSAEINVAL}},
      {"ip", IPPROTO_IPV6, {0, 0, WSAEINVAL}},   {"ip", IPPROTO_IP, {0, 0, 0}},
      {"both", IPPROTO_IPV6, {0, 0, 0}},         {"both", IPPROTO_IP, {0, 0, 0}},
      {"none", IPPROTO_IPV6, {0, 0, WSAEINVAL}}, {"none", IPPROTO_IP, {0, 0, WSAEINVAL}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.protocol));
    ASSERT_EQ(RunSim(std::string("rcvall6 ") + c.mode).exitCode, 0u);
    SOCKET s = INVALID_SOCKET;
    EXPECT_EQ(Open6("2001:db8:2::15", c.protocol, &s), c.results);
    EXPECT_EQ(RunSim("rcvall").out.find("receiver=2001:db8:2::15") != std::string::npos, c.results.back() == 0);
    if (s != INVALID_SOCKET) {
      EXPECT_EQ(closesocket(s), 0);
    }
  }
  EXPECT_EQ(RunSim("rcvall6").out, "delivery=header protocol=none\n");
}

// Without the header: the payload alone, its source as the from-address and,
// once asked for, its destination as IPV6_PKTINFO through WSARecvMsg, which
// a mode withholds; a datagram without an IPv6 header of its own never
// arrives. With the header, the from-address is the source as well.
TEST_F(RcvallStandIn, DeliversIpv6WithOrWithoutTheHeader) {
  ASSERT_EQ(RunSim(std::string("route 2 ") + kRouteAddr + " fe80::15 2001:db8:2::15").exitCode, 0u);
  ASSERT_EQ(RunSim("mode win10").exitCode, 0u);
  std::vector<char> buffer(65536);
  auto readable = [](SOCKET s) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait{5, 0};
    return select(0, &set, nullptr, nullptr, &wait) == 1;
  };
  for (const char* delivery : {"header", "no-header", "no-header-no-recvmsg"}) {
    SCOPED_TRACE(delivery);
    const bool header = std::string(delivery) == "header";
    ASSERT_EQ(RunSim(std::string("rcvall6 ") + delivery).exitCode, 0u);
    SOCKET s = INVALID_SOCKET;
    ASSERT_EQ(Open6("fe80::15", IPPROTO_IPV6, &s), (std::vector<int>{0, 0, 0}));
    u_long nonBlocking = 1;
    ASSERT_EQ(ioctlsocket(s, FIONBIO, &nonBlocking), 0);
    DWORD on = 1;
    EXPECT_EQ(setsockopt(s, IPPROTO_IPV6, IPV6_PKTINFO, reinterpret_cast<const char*>(&on), sizeof on), 0);
    GUID id = WSAID_WSARECVMSG;
    LPFN_WSARECVMSG receiveMessage = nullptr;
    DWORD returned = 0;
    const int found = WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &receiveMessage,
                               sizeof receiveMessage, &returned, nullptr, nullptr);
    ASSERT_EQ(found == 0, std::string(delivery) != "no-header-no-recvmsg");

    // Sent to the global address though the socket is bound to the link-local one.
    ASSERT_EQ(RunSim("traffic --from 2001:db8:10::5 --size 39 --count 1").exitCode, 0u);  // no header of its own
    ASSERT_EQ(RunSim("traffic --from 2001:db8:10::5 --size 1300 --count 1").exitCode, 0u);
    ASSERT_TRUE(readable(s));
    if (header) {
      ASSERT_EQ(recv(s, buffer.data(), static_cast<int>(buffer.size()), 0), 39);
    }
    sockaddr_in6 from{};
    int fromLength = sizeof from;
    ASSERT_TRUE(readable(s));
    ASSERT_EQ(
        recvfrom(s, buffer.data(), static_cast<int>(buffer.size()), 0, reinterpret_cast<sockaddr*>(&from), &fromLength),
        header ? 1300 : 1260);
    EXPECT_EQ(fromLength, static_cast<int>(sizeof from));
    EXPECT_EQ(Text(&from.sin6_addr), "2001:db8:10::5");
    if (header) {
      EXPECT_EQ(Text(&buffer[24]), "2001:db8:2::15");
    }
    fromLength = sizeof(sockaddr_in);
    ASSERT_EQ(RunSim("traffic --from 2001:db8:10::5 --size 100 --count 1").exitCode, 0u);
    ASSERT_TRUE(readable(s));
    EXPECT_EQ(
        recvfrom(s, buffer.data(), static_cast<int>(buffer.size()), 0, reinterpret_cast<sockaddr*>(&from), &fromLength),
        SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT) << "an IPv4 address's room";
    fromLength = sizeof from;
    EXPECT_EQ(
        recvfrom(s, buffer.data(), static_cast<int>(buffer.size()), 0, reinterpret_cast<sockaddr*>(&from), &fromLength),
        header ? 100 : 60);
    if (receiveMessage) {
      ASSERT_EQ(RunSim("traffic --from 2001:db8:10::7 --to fe80::15 --size 600 --count 1").exitCode, 0u);
      ASSERT_TRUE(readable(s));
      alignas(WSACMSGHDR) char control[64];
      WSABUF data{static_cast<ULONG>(buffer.size()), buffer.data()};
      WSAMSG message{};
      message.name = reinterpret_cast<sockaddr*>(&from);
      message.namelen = sizeof from;
      message.lpBuffers = &data;
      message.dwBufferCount = 1;
      message.Control = WSABUF{sizeof control, control};
      DWORD received = 0;
      ASSERT_EQ(receiveMessage(s, &message, &received, nullptr, nullptr), 0);
      EXPECT_EQ(received, header ? 600u : 560u);
      EXPECT_EQ(Text(&from.sin6_addr), "2001:db8:10::7");
      ASSERT_GE(message.Control.len, WSA_CMSG_SPACE(sizeof(IN6_PKTINFO)));
      auto* c = reinterpret_cast<WSACMSGHDR*>(control);
      EXPECT_EQ(c->cmsg_level, IPPROTO_IPV6);
      EXPECT_EQ(c->cmsg_type, IPV6_PKTINFO);
      IN6_PKTINFO info;
      std::memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
      EXPECT_EQ(Text(&info.ipi6_addr), "fe80::15");
      EXPECT_EQ(info.ipi6_ifindex, 2u);
    }
    EXPECT_EQ(recv(s, buffer.data(), static_cast<int>(buffer.size()), 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK) << "nothing else arrived";
    EXPECT_EQ(closesocket(s), 0);
  }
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
