// The least a receive-all counter does under Winsock: one raw socket bound to
// the address on the command line, the 4 MB buffer lumvex.exe asks for,
// SIO_RCVALL (RCVALL_IPLEVEL, else RCVALL_ON), and a blocking recv per
// datagram that adds its length. What its process spends per datagram is the
// floor lumvex.exe's is measured against (scripts/bench-wine). IP Helper is
// loaded first, as lumvex.exe loads it: under Wine the simulated one then
// serves the socket. A second thread prints "datagrams=N bytes=B" twice a
// second, so the count can be read while the loop runs.
#include "platform/win32.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr long kSioRcvall = static_cast<long>(0x98000001u);
constexpr u_long kRcvallOn = 1;
constexpr u_long kRcvallIpLevel = 3;
constexpr int kBuffer = 4 << 20;

std::atomic<unsigned long long> g_datagrams{0}, g_bytes{0};

DWORD WINAPI Report(void*) {
  for (;;) {
    std::printf("datagrams=%llu bytes=%llu\n", g_datagrams.load(), g_bytes.load());
    std::fflush(stdout);
    Sleep(500);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bare-receive IPV4-ADDRESS\n");
    return 2;
  }
  LoadLibraryW(L"iphlpapi.dll");
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
  SOCKET s = socket(AF_INET, SOCK_RAW, IPPROTO_IP);
  if (s == INVALID_SOCKET) return 1;
  int size = kBuffer;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = inet_addr(argv[1]);
  if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 1;
  u_long level = kRcvallIpLevel, on = kRcvallOn;
  if (ioctlsocket(s, kSioRcvall, &level) != 0 && ioctlsocket(s, kSioRcvall, &on) != 0) return 1;
  CloseHandle(CreateThread(nullptr, 0, Report, nullptr, 0, nullptr));
  static char buffer[65536];
  for (;;) {
    const int n = recv(s, buffer, sizeof buffer, 0);
    if (n < 0) return 1;
    g_datagrams.fetch_add(1, std::memory_order_relaxed);
    g_bytes.fetch_add(static_cast<unsigned long long>(n), std::memory_order_relaxed);
  }
}
