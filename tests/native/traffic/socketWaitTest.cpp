// The listener's wait: data and a wake-up from another thread each end it,
// and a wake-up given before the wait is not lost.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "datagramPair.h"
#include "platform/socketWait.h"

namespace {

TEST(SocketWaiter, EndsOnDataOrOnAWakeUpAndReArmsAfterEachReceive) {
  DatagramPair pair;
  ASSERT_TRUE(pair.Open());
  SocketWaiter waiter;
  ASSERT_TRUE(waiter.Open());
  ASSERT_EQ(waiter.Attach(pair.receiver), 0);
  unsigned char buffer[64];
  EXPECT_EQ(ReceiveNow(pair.receiver, buffer, sizeof buffer), kReceiveWouldBlock);

  waiter.Wake();  // before the wait: ends it at once
  EXPECT_EQ(waiter.Wait({&pair.receiver, 1}), SocketWaitResult::kWoken);
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    waiter.Wake();
  });
  EXPECT_EQ(waiter.Wait({&pair.receiver, 1}), SocketWaitResult::kWoken);
  waker.join();

  for (size_t length : {30u, 40u}) {
    ASSERT_TRUE(pair.Send(Packet(length, 1, 2)));
    EXPECT_EQ(waiter.Wait({&pair.receiver, 1}), SocketWaitResult::kReadable) << length;
    EXPECT_EQ(ReceiveNow(pair.receiver, buffer, sizeof buffer), static_cast<int>(length));
    EXPECT_EQ(ReceiveNow(pair.receiver, buffer, sizeof buffer), kReceiveWouldBlock);
  }
  pair.CloseSender();
  pair.CloseReceiver();
}

}  // namespace
