#include "popup/itemText.h"

#include "platform/wideText.h"

void ItemText::Attach(HWND dialog, int id) {
  item = GetDlgItem(dialog, id);
  // The template leaves the value items empty; anything else is set at the first Set.
  known = item && GetWindowTextLengthW(item) == 0;
  shown.clear();
}

void ItemText::Set(const std::string& cp1251Text) {
  if (!item || (known && shown == cp1251Text)) return;
  SetWindowTextW(item, WideFromCp1251(cp1251Text).c_str());
  shown = cp1251Text;
  known = true;
}
