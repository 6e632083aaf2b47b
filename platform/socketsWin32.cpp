/*
 * Waits with select and receives through Winsock, turning WSAEWOULDBLOCK into kReceiveWouldBlock
 * and other receive errors into -1. PrepareAddressedReceive looks up WSARecvMsg for a socket and
 * hands it on in an AddressedReceive; ReceiveAddressedNow calls it for source and destination, or
 * falls back to recvfrom, which tells the source alone. No receive passes a flag against blocking,
 * so the socket must be in non-blocking mode beforehand.
 */
#include "platform/sockets.h"

#include <mswsock.h>

#include <algorithm>
#include <cstring>

int CloseSocket(Socket s) { return closesocket(s) == 0 ? 0 : -1; }

WaitResult WaitReadable(std::span<const Socket> sockets, int timeoutMs) {
  fd_set readable;
  FD_ZERO(&readable);
  for (Socket s : sockets) FD_SET(s, &readable);
  // Split into seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
  timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  // Winsock ignores the first argument, so no highest descriptor is worked out.
  int ready = select(0, &readable, nullptr, nullptr, &timeout);
  if (ready == SOCKET_ERROR) return WaitResult::kFailed;
  return ready > 0 ? WaitResult::kReadable : WaitResult::kTimedOut;
}

int PrepareNonBlockingReceive(Socket s) {
  u_long nonBlocking = 1;
  return ioctlsocket(s, FIONBIO, &nonBlocking) == 0 ? 0 : -1;
}

int ReceiveNow(Socket s, void* buffer, int size) {
  int n = recv(s, static_cast<char*>(buffer), size, 0);
  if (n != SOCKET_ERROR) return n;
  // A datagram longer than the buffer also ends here: Winsock fails it with WSAEMSGSIZE, which
  // gives -1 rather than a cut length.
  return WSAGetLastError() == WSAEWOULDBLOCK ? kReceiveWouldBlock : -1;
}

namespace {

using PacketInfo6 = IN6_PKTINFO;
constexpr int kIpv6PacketInfo = IPV6_PKTINFO;

// Control data aligned for WSACMSGHDR, with room for one IPV6_PKTINFO and a
// little more, should the system add another.
constexpr size_t Align(size_t n) { return (n + sizeof(void*) - 1) & ~(sizeof(void*) - 1); }
// With 8-byte pointers the header takes 16 bytes and the 20-byte packet info is rounded up to 24,
// so one message needs 40 and the buffer has 80.
constexpr size_t kControlSize = 2 * (Align(sizeof(WSACMSGHDR)) + Align(sizeof(PacketInfo6)));

using ReceiveMessageFn = int(WSAAPI*)(SOCKET, LPWSAMSG, LPDWORD, LPWSAOVERLAPPED, LPWSAOVERLAPPED_COMPLETION_ROUTINE);

// Shared by both receive paths. Without a whole IPv6 address, haveSource keeps the false it was
// given when the receive cleared the addresses.
void ReadSource(const sockaddr_in6& from, int length, ReceivedAddresses* addresses) {
  if (length < static_cast<int>(sizeof from) || from.sin6_family != AF_INET6) return;
  addresses->haveSource = true;
  std::memcpy(addresses->source.data(), &from.sin6_addr, 16);
}

}  // namespace

AddressedReceive PrepareAddressedReceive(Socket s) {
  AddressedReceive how;
  DWORD on = 1;
  // Both early returns hand back an empty result, which sends ReceiveAddressedNow down its
  // recvfrom path; the two fields are set together only once the function is found.
  if (setsockopt(s, IPPROTO_IPV6, kIpv6PacketInfo, reinterpret_cast<const char*>(&on), sizeof on) != 0) return how;
  // An extension of the provider, never an import: found at run time.
  GUID id = WSAID_WSARECVMSG;
  ReceiveMessageFn found = nullptr;
  DWORD returned = 0;
  if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &found, sizeof found, &returned, nullptr,
               nullptr) != 0 ||
      !found)
    return how;
  how.receiveMessage = reinterpret_cast<void*>(found);
  how.destination = true;
  return how;
}

int ReceiveAddressedNow(Socket s, void* buffer, int size, const AddressedReceive& how, ReceivedAddresses* addresses) {
  *addresses = ReceivedAddresses{};
  sockaddr_in6 from{};
  if (!how.receiveMessage) {
    int length = sizeof from;
    int n = recvfrom(s, static_cast<char*>(buffer), size, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n == SOCKET_ERROR) return WSAGetLastError() == WSAEWOULDBLOCK ? kReceiveWouldBlock : -1;
    ReadSource(from, length, addresses);
    return n;
  }
  alignas(WSACMSGHDR) char control[kControlSize];
  WSABUF data{static_cast<ULONG>(size), static_cast<char*>(buffer)};
  WSAMSG message{};
  message.name = reinterpret_cast<sockaddr*>(&from);
  message.namelen = sizeof from;
  message.lpBuffers = &data;
  message.dwBufferCount = 1;
  message.Control = WSABUF{sizeof control, control};
  DWORD received = 0;
  auto receive = reinterpret_cast<ReceiveMessageFn>(how.receiveMessage);
  if (receive(s, &message, &received, nullptr, nullptr) != 0)
    return WSAGetLastError() == WSAEWOULDBLOCK ? kReceiveWouldBlock : -1;
  ReadSource(from, message.namelen, addresses);
  // Walked by hand: the header's macros differ between SDKs.
  const size_t end = std::min<size_t>(message.Control.len, sizeof control);
  // Control.len now holds the bytes the system wrote. A remainder too small for a header ends the
  // walk.
  for (size_t at = 0; at + sizeof(WSACMSGHDR) <= end;) {
    WSACMSGHDR header;
    std::memcpy(&header, control + at, sizeof header);
    // A length of 0 would keep `at` in place for ever, and one past `end` would lead to bytes that
    // were not written, so either stops the walk.
    if (header.cmsg_len < sizeof header || at + header.cmsg_len > end) break;
    const size_t dataAt = at + Align(sizeof header);
    if (header.cmsg_level == IPPROTO_IPV6 && header.cmsg_type == kIpv6PacketInfo &&
        dataAt + sizeof(PacketInfo6) <= at + header.cmsg_len) {
      PacketInfo6 info;
      std::memcpy(&info, control + dataAt, sizeof info);
      addresses->haveDestination = true;
      std::memcpy(addresses->destination.data(), &info.ipi6_addr, 16);
    }
    // The next header starts at the rounded-up length: with 8-byte pointers a 36-byte message
    // moves `at` on by 40.
    at += Align(header.cmsg_len);
  }
  return static_cast<int>(received);
}
