#include "popup/itemText.h"

void ItemText::Attach(HWND dialog, int id) {
  item = GetDlgItem(dialog, id);
  char text[64] = {};
  GetWindowTextA(item, text, sizeof text);
  shown = text;
}

void ItemText::Set(const char* text) {
  if (!item || shown == text) return;
  SetWindowTextA(item, text);
  shown = text;
}
