// The owner every handle of the program goes through: each handle is closed
// exactly once, whichever way it leaves, the last error survives the close,
// and the leak check's count follows what is held.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "platform/liveCount.h"
#include "platform/uniqueHandle.h"

namespace {

// The thread's last error: GetLastError on Windows, errno natively.
#ifdef _WIN32
void SetError(unsigned e) { SetLastError(e); }
unsigned Error() { return GetLastError(); }
#else
void SetError(unsigned e) { errno = static_cast<int>(e); }
unsigned Error() { return static_cast<unsigned>(errno); }
#endif

std::vector<int> g_closed;
int g_failCloses = 0;  // how many closes to come fail

struct FakePolicy {
  using Handle = int;
  static Handle None() { return 0; }
  static int Close(Handle h) {
    SetError(9);  // what a real close may leave behind
    g_closed.push_back(h);
    if (g_failCloses > 0) {
      --g_failCloses;
      return -1;
    }
    return 0;
  }
};
using FakeOwner = UniqueHandle<FakePolicy>;

void ReceiveThroughPointer(int* out, int value) { *out = value; }

class UniqueHandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_closed.clear();
    g_failCloses = 0;
    heldAtStart = live::OwnedHandles.load();
  }
  long Held() const { return live::OwnedHandles.load() - heldAtStart; }

  long heldAtStart = 0;
};

TEST_F(UniqueHandleTest, EveryWayOutClosesOnce) {
  {
    FakeOwner a(1);
    FakeOwner b(2);
    EXPECT_EQ(Held(), 2);
    b = std::move(a);  // closes 2, takes 1
    FakeOwner c(std::move(b));
    EXPECT_EQ(Held(), 1);
    c.Reset(3);  // closes 1
    EXPECT_EQ(Held(), 1);
    EXPECT_EQ(FakeOwner(4).Release(), 4);  // given up, never closed
    EXPECT_EQ(Held(), 1);
  }
  EXPECT_EQ(g_closed, (std::vector<int>{2, 1, 3}));
  EXPECT_EQ(Held(), 0);
}

TEST_F(UniqueHandleTest, HandleFromAnOutPointerIsOwnedAndCounted) {
  FakeOwner owner(5);
  ReceiveThroughPointer(owner.Out(), 6);  // closes 5 first
  EXPECT_EQ(owner.Get(), 6);
  EXPECT_EQ(Held(), 1);
  ReceiveThroughPointer(owner.Out(), 0);  // a call that gave nothing back
  EXPECT_FALSE(owner);
  EXPECT_EQ(Held(), 0);
  EXPECT_EQ(g_closed, (std::vector<int>{5, 6}));
}

TEST_F(UniqueHandleTest, ClosingKeepsTheLastError) {
  SetError(2);
  FakeOwner(7).Reset();
  EXPECT_EQ(Error(), 2u);
}

TEST_F(UniqueHandleTest, FailedTryCloseKeepsTheHandleForALaterTry) {
  FakeOwner owner(8);
  g_failCloses = 1;
  EXPECT_NE(owner.TryClose(), 0);
  EXPECT_EQ(owner.Get(), 8);
  EXPECT_EQ(Held(), 1);
  EXPECT_EQ(owner.TryClose(), 0);
  EXPECT_FALSE(owner);
  EXPECT_EQ(Held(), 0);
  EXPECT_EQ(g_closed, (std::vector<int>{8, 8}));
}

TEST_F(UniqueHandleTest, ProcessLifetimeOwnerClosesButIsNotCounted) {
  {
    ProcessLifetimeOwner<FakeOwner> kept(9);
    EXPECT_EQ(Held(), 0);
  }
  EXPECT_EQ(g_closed, (std::vector<int>{9}));
}

}  // namespace
