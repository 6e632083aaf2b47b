// Built without the popup's resources: the dialog cannot be created.
#include <gtest/gtest.h>

#include "popup/statPopup.h"
#include "popupTestSupport.h"

namespace {

TEST(StatPopupWithoutDialog, CreateFailsAndLeavesNothingBehind) {
  StatPopup* slot = nullptr;
  slot = StatPopup::Create(&slot, [] { return PopupFigures{}; });
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(ThreadWindowCount(), 0);
  EXPECT_EQ(StatPopupRememberedPos().x, -1) << "a failed popup must not count as closed";
  EXPECT_EQ(StatPopupRememberedPos().y, -1);
}

}  // namespace
