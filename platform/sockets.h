// The socket shim: the few socket calls the traffic listener needs, over
// Winsock in the Windows build and POSIX sockets natively. Including it makes
// sockaddr_in and sockaddr_in6 available.
#pragma once

#include "platform/ipv6Address.h"
#include "platform/uniqueHandle.h"

#include <span>

#ifdef _WIN32
#include "platform/win32.h"
using Socket = SOCKET;
inline constexpr Socket kNoSocket = INVALID_SOCKET;
#else
#include <netinet/in.h>
#include <sys/socket.h>
using Socket = int;
inline constexpr Socket kNoSocket = -1;
#endif

// 0 on success.
int CloseSocket(Socket s);

struct CloseSocketPolicy {
  using Handle = Socket;
  static Handle None() { return kNoSocket; }
  static int Close(Handle s) { return CloseSocket(s); }
};
// TryClose reports a failed close.
using UniqueSocket = UniqueHandle<CloseSocketPolicy>;

enum class WaitResult { kReadable, kTimedOut, kFailed };

// Waits at most timeoutMs for one of the sockets to become readable (select
// on Windows, never SO_RCVTIMEO, which Windows rounds up to about half a
// second).
WaitResult WaitReadable(std::span<const Socket> sockets, int timeoutMs);

// Result of ReceiveNow when nothing is queued.
inline constexpr int kReceiveWouldBlock = -2;

// Readies s for ReceiveNow. Natively nothing to do; on Windows it switches
// the socket to non-blocking mode. 0 on success.
int PrepareNonBlockingReceive(Socket s);

// One receive that does not wait: the datagram's length, kReceiveWouldBlock
// when nothing is queued, or -1 when the receive failed. On Windows s must
// have been readied by PrepareNonBlockingReceive.
int ReceiveNow(Socket s, void* buffer, int size);

// What a receive tells beside the bytes, for an IPv6 socket: the sender, from
// the receive's from-address, and the destination, from IPV6_PKTINFO. A
// system that hands an IPv6 raw socket its datagrams without their header
// tells them only so.
struct ReceivedAddresses {
  bool haveSource = false;       // source holds the from-address (an IPv6 one)
  bool haveDestination = false;  // destination holds the datagram's destination
  Ipv6Address source{}, destination{};
};

// How ReceiveAddressedNow reads a socket, from PrepareAddressedReceive.
struct AddressedReceive {
  void* receiveMessage = nullptr;  // WSARecvMsg, found at run time (Windows)
  bool destination = false;        // the socket was asked for each destination
};

// Asks s for the destination of each datagram (IPV6_PKTINFO); on Windows it
// also finds WSARecvMsg, without which only the source is told.
AddressedReceive PrepareAddressedReceive(Socket s);

// ReceiveNow that also fills `addresses` (cleared first).
int ReceiveAddressedNow(Socket s, void* buffer, int size, const AddressedReceive& how, ReceivedAddresses* addresses);
