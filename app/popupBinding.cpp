#include "countWatch.h"
#include "partBindings.h"
#include "popup/statPopup.h"
#include "usage/usage.h"

namespace {

PopupFigures FiguresNow() {
  PopupFigures figures = CurrentFigures();
  figures.countedShare = CountedShareNow();
  return figures;
}

}  // namespace

PopupServices StatPopupServices() {
  return {
      .createPopup = [](StatPopup** ownerSlot) { return StatPopup::Create(ownerSlot, FiguresNow); },
      .keepPopupAlive = [](StatPopup* popup) { popup->KeepAlive(); },
      .showPopupNow = [](StatPopup* popup) { popup->ShowNow(); },
      .dropHiddenPopup = [](StatPopup* popup) { popup->DropIfHidden(); },
  };
}
