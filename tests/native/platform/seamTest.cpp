// The seam idiom: a fake is in force for its scope only, and each one puts
// back exactly the table it replaced, however the scopes nest.
#include "platform/seam.h"

#include <gtest/gtest.h>

namespace {

struct Calls {
  int (*answer)() = nullptr;
  static const Calls& System();
};

int System() { return 0; }
int First() { return 1; }
int Second() { return 2; }
int Bound() { return 3; }

const Calls& Calls::System() {
  static const Calls system{.answer = ::System};
  return system;
}

int Answer() { return Seam<Calls>::Current().answer(); }

TEST(Seam, AFakeHoldsForItsScopeAndPutsBackTheTableItReplaced) {
  EXPECT_EQ(Answer(), 0);
  {
    const ScopedSeam<Calls> first(Calls{.answer = First});
    EXPECT_EQ(Answer(), 1);
    {
      const ScopedSeam<Calls> second(Calls{.answer = Second});
      EXPECT_EQ(Answer(), 2);
    }
    EXPECT_EQ(Answer(), 1);
  }
  EXPECT_EQ(Answer(), 0);
}

TEST(Seam, AFakeOverTheProgramsBindingPutsTheBindingBack) {
  Seam<Calls>::Bind(Calls{.answer = Bound});
  {
    Calls table{.answer = First};
    const ScopedSeam<Calls> fake(table);
    table.answer = Second;  // the seam holds its own copy
    EXPECT_EQ(Answer(), 1);
  }
  EXPECT_EQ(Answer(), 3);
  Seam<Calls>::Bind(Calls::System());
  EXPECT_EQ(Answer(), 0);
}

}  // namespace
