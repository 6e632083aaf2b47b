#include "popup/itemText.h"

#include <cstring>

void SetItemTextIfChanged(HWND dialog, int id, const char* text) {
  char shown[64];
  const size_t length = std::strlen(text);
  // A text that does not fit the buffer is set without comparing.
  if (length + 1 < sizeof shown) {
    const UINT got = GetDlgItemTextA(dialog, id, shown, sizeof shown);
    if (got == length && std::memcmp(shown, text, length) == 0) return;
  }
  SetDlgItemTextA(dialog, id, text);
}
