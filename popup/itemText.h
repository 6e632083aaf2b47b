// A dialog item's text, set only when it changes: every set redraws the item
// (under Wine each also costs round trips to the server, as does looking the
// item up), and the popup refreshes twice a second.
#pragma once

#include <string>

#include "platform/win32.h"

class ItemText {
 public:
  void Attach(HWND dialog, int id);
  // `cp1251Text` in the program's code page; the item gets it as UTF-16.
  void Set(const std::string& cp1251Text);

 private:
  HWND item = nullptr;
  std::string shown;  // what the item shows, once known: only Set changes it
  bool known = false;
};
