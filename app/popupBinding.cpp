#include "partBindings.h"
#include "popup/statPopup.h"
#include "usage.h"

void BindStatPopup(ShellServices& services) {
  services.createPopup = [](StatPopup** ownerSlot) { return StatPopup::Create(ownerSlot); };
  services.keepPopupAlive = [](StatPopup* popup) { popup->KeepAlive(); };
  services.showPopupNow = [](StatPopup* popup) { popup->ShowNow(); };
  services.dropHiddenPopup = [](StatPopup* popup) { popup->DropIfHidden(); };
  SetMonthFiguresSource(CurrentMonthFigures);
}
