// The Winsock side of the socket shim: the bounded wait is select, so it
// ends after about 100 ms (SO_RCVTIMEO would round that up to about 500 ms),
// and a readied socket never blocks a receive.
#include <gtest/gtest.h>

#include <chrono>

#include "datagramPair.h"

namespace {

TEST(SocketShim, WaitEndsWithinItsBoundAndReceiveNowDoesNotBlock) {
  DatagramPair pair;
  ASSERT_TRUE(pair.Open());
  ASSERT_EQ(PrepareNonBlockingReceive(pair.receiver), 0);
  unsigned char buffer[64];
  EXPECT_EQ(ReceiveNow(pair.receiver, buffer, sizeof buffer), kReceiveWouldBlock);

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitReadable({&pair.receiver, 1}, 100), WaitResult::kTimedOut);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(80));
  EXPECT_LT(waited, std::chrono::milliseconds(450));

  ASSERT_TRUE(pair.Send(Packet(30, 1, 2)));
  EXPECT_EQ(WaitReadable({&pair.receiver, 1}, 100), WaitResult::kReadable);
  EXPECT_EQ(ReceiveNow(pair.receiver, buffer, sizeof buffer), 30);
  EXPECT_EQ(ReceiveNow(pair.receiver, buffer, sizeof buffer), kReceiveWouldBlock);

  pair.CloseSender();
  pair.CloseReceiver();
}

}  // namespace
