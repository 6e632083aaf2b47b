#include "partBindings.h"
#include "popup/statPopup.h"
#include "usage/usage.h"

PopupServices StatPopupServices() {
  return {
      .createPopup = [](StatPopup** ownerSlot) { return StatPopup::Create(ownerSlot, CurrentFigures); },
      .keepPopupAlive = [](StatPopup* popup) { popup->KeepAlive(); },
      .showPopupNow = [](StatPopup* popup) { popup->ShowNow(); },
      .dropHiddenPopup = [](StatPopup* popup) { popup->DropIfHidden(); },
  };
}
