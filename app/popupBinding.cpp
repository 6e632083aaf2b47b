#include "countWatch.h"
#include "partBindings.h"
#include "popup/statPopup.h"
#include "usage/usage.h"

namespace {

// What the popup shows, from usage's figures as last booked and the counts' check.
PopupFigures FiguresForPopup() {
  const UsageFigures usage = CurrentFigures();
  const MonthFigures& month = usage.month;
  return {usage.session, {month.paid, month.free, month.budgetSet, month.left}, CountedShareNow()};
}

}  // namespace

PopupServices StatPopupServices() {
  return {
      // A new popup shows the counters as they are, not as the last tick booked them.
      .createPopup =
          [](StatPopup** ownerSlot) {
            SampleUsage();
            return StatPopup::Create(ownerSlot, FiguresForPopup);
          },
      .keepPopupAlive = [](StatPopup* popup) { popup->KeepAlive(); },
      .showPopupNow = [](StatPopup* popup) { popup->ShowNow(); },
      .dropHiddenPopup = [](StatPopup* popup) { popup->DropIfHidden(); },
      .refreshPopup = [](StatPopup* popup) { popup->Refresh(); },
  };
}
