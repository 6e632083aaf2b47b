/*
 * Waits for datagrams with a time-out and receives them without blocking, over POSIX calls. Each
 * receive passes MSG_DONTWAIT itself, so the socket's own mode does not matter and there is
 * nothing to prepare. A receive interrupted by a signal is repeated, an empty queue becomes
 * kReceiveWouldBlock and other errors become -1.
 */
#include "platform/sockets.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cstring>

int CloseSocket(Socket s) { return close(s) == 0 ? 0 : -1; }

WaitResult WaitReadable(std::span<const Socket> sockets, int timeoutMs) {
  std::array<pollfd, 4> p{};
  if (sockets.size() > p.size()) return WaitResult::kFailed;
  for (size_t i = 0; i < sockets.size(); ++i) p[i] = pollfd{sockets[i], POLLIN, 0};
  int ready;
  do {
    ready = poll(p.data(), static_cast<nfds_t>(sockets.size()), timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return WaitResult::kFailed;
  if (ready == 0) return WaitResult::kTimedOut;
  // An error or hang-up also ends the wait; the receive then reports it.
  return WaitResult::kReadable;
}

int PrepareNonBlockingReceive(Socket) { return 0; }

int ReceiveNow(Socket s, void* buffer, int size) {
  ssize_t n;
  do {
    n = recv(s, buffer, static_cast<size_t>(size), MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  // Zero is a length too: an empty datagram, not an empty queue.
  if (n >= 0) return static_cast<int>(n);
  if (errno == EAGAIN || errno == EWOULDBLOCK) return kReceiveWouldBlock;
  return -1;
}

AddressedReceive PrepareAddressedReceive(Socket s) {
  int on = 1;
  AddressedReceive how;
  // A refusal is not treated as a failure: the socket can still be received from, with destination
  // left false.
  how.destination = setsockopt(s, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on) == 0;
  return how;
}

int ReceiveAddressedNow(Socket s, void* buffer, int size, const AddressedReceive&, ReceivedAddresses* addresses) {
  *addresses = ReceivedAddresses{};
  sockaddr_in6 from{};
  // Room for one in6_pktinfo message, aligned because the CMSG macros read cmsghdr fields in
  // place.
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in6_pktinfo))];
  iovec data{buffer, static_cast<size_t>(size)};
  msghdr message{};
  message.msg_name = &from;
  message.msg_namelen = sizeof from;
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = recvmsg(s, &message, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? kReceiveWouldBlock : -1;
  // recvmsg has replaced msg_namelen with the length of the address it wrote; a shorter or
  // non-IPv6 one leaves haveSource false.
  if (message.msg_namelen >= sizeof from && from.sin6_family == AF_INET6) {
    addresses->haveSource = true;
    std::memcpy(addresses->source.data(), &from.sin6_addr, 16);
  }
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    // Skips other control messages, and one too short to hold a whole in6_pktinfo.
    if (c->cmsg_level != IPPROTO_IPV6 || c->cmsg_type != IPV6_PKTINFO || c->cmsg_len < CMSG_LEN(sizeof(in6_pktinfo)))
      continue;
    in6_pktinfo info;
    // Copied out because CMSG_DATA need not be aligned for the struct.
    std::memcpy(&info, CMSG_DATA(c), sizeof info);
    addresses->haveDestination = true;
    std::memcpy(addresses->destination.data(), &info.ipi6_addr, 16);
  }
  return static_cast<int>(n);
}
