// The instance mutex against another copy in each of its states: none, one
// that runs (its window is found), one that starts and shows its window
// while the new one waits, one that ends (releases the mutex, or crashes),
// and one that does neither within the wait.
#include <gtest/gtest.h>

#include <optional>

#include "app/singleInstance.h"
#include "otherCopy.h"

namespace {

enum class Then { kNothing, kReleases, kCrashes };

// What the claim sees of the other copy at each look for its window.
struct Looks {
  int count = 0;
  int windowFrom = 0;          // the look at which its window is found; 0: never
  Then then = Then::kNothing;  // what the other copy does at the first look
  OtherCopy* other = nullptr;
};
Looks g_looks;

bool AnotherCopyRuns() {
  if (++g_looks.count == 1 && g_looks.then != Then::kNothing) g_looks.other->End(g_looks.then == Then::kCrashes);
  return g_looks.windowFrom != 0 && g_looks.count >= g_looks.windowFrom;
}

TEST(SingleInstance, WaitsForACopyWithoutWindowToEndAndTurnsAwayOneThatRuns) {
  struct Case {
    const char* what;
    bool other;
    int windowFrom;
    Then then;
    bool claimed;  // otherwise another copy runs
  };
  const Case cases[] = {
      {"no other copy", false, 0, Then::kNothing, true},
      {"a copy that runs", true, 1, Then::kNothing, false},
      {"a copy that shows its window during the wait", true, 3, Then::kNothing, false},
      {"a copy that ends during the wait", true, 0, Then::kReleases, true},
      {"a copy that crashes during the wait", true, 0, Then::kCrashes, true},
      {"a copy that neither shows a window nor ends", true, 0, Then::kNothing, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::optional<OtherCopy> other;
      if (c.other) {
        other.emplace();
        ASSERT_TRUE(other->Held());
      }
      g_looks = Looks{0, c.windowFrom, c.then, other ? &*other : nullptr};
      const InstanceClaim claim = ClaimSingleInstance(AnotherCopyRuns, 300);
      EXPECT_EQ(static_cast<bool>(claim.mutex), c.claimed);
      EXPECT_EQ(claim.anotherRuns, !c.claimed);
      if (c.windowFrom != 0) {
        EXPECT_EQ(g_looks.count, c.windowFrom) << "turned away at the window";
      }
      if (!c.other) {
        EXPECT_EQ(g_looks.count, 0) << "no look without another copy";
      }
    }
    OtherCopy next;
    EXPECT_TRUE(next.Held()) << "whoever held the mutex let it go at its end";
  }
}

}  // namespace
