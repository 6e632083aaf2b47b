// A dialog item's text, set only when it changes: every set redraws the item
// (under Wine each also costs round trips to the server, as does looking the
// item up), and the popup refreshes twice a second.
#pragma once

#include <string>

#include "platform/win32.h"

class ItemText {
 public:
  void Attach(HWND dialog, int id);
  void Set(const char* text);

 private:
  HWND item = nullptr;
  std::string shown;  // what the item shows: only Set changes it
};
