// Fails every test that ends holding more than it held at its start: handles
// of UniqueHandle owners and the XML reader's system blocks. Linked into every
// GoogleTest program, so the Wine suites catch leaks that LeakSanitizer, which
// runs natively only, would never see.
#include <gtest/gtest.h>

#include "platform/liveCount.h"

namespace {

class LeakCheck : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    handlesAtStart = live::OwnedHandles.load();
    blocksAtStart = live::ReaderBlocks.load();
  }
  void OnTestEnd(const testing::TestInfo&) override {
    EXPECT_EQ(live::OwnedHandles.load(), handlesAtStart) << "owned handles left open by this test";
    EXPECT_EQ(live::ReaderBlocks.load(), blocksAtStart) << "XML reader blocks not freed by this test";
  }

  long handlesAtStart = 0;
  long blocksAtStart = 0;
};

// Before main: gtest_main runs the tests with the listeners appended by then.
const bool kRegistered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new LeakCheck);
  return true;
}();

}  // namespace
