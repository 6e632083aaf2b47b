#include "countWatch.h"
#include "historyWindow.h"
#include "partBindings.h"
#include "popup/statPopup.h"
#include "usage/usage.h"

namespace {

// The popup's refresh takes the counters into the day's figures, which an
// open history window then shows too.
PopupFigures FiguresForPopup() {
  PopupFigures figures = CurrentFigures();
  figures.countedShare = CountedShareNow();
  HistoryFiguresMayHaveChanged();
  return figures;
}

}  // namespace

PopupServices StatPopupServices() {
  return {
      .createPopup = [](StatPopup** ownerSlot) { return StatPopup::Create(ownerSlot, FiguresForPopup); },
      .keepPopupAlive = [](StatPopup* popup) { popup->KeepAlive(); },
      .showPopupNow = [](StatPopup* popup) { popup->ShowNow(); },
      .dropHiddenPopup = [](StatPopup* popup) { popup->DropIfHidden(); },
  };
}
