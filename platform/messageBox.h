// Every message box of the program goes through here: the caption "Lumvex",
// the text from the texts table (code page 1251) shown as UTF-16.
// One call shows them all, so a test that installs its fake sees each box,
// whichever part or thread asks for it. Windows build only.
#pragma once

#include "platform/seam.h"
#include "platform/win32.h"

using MessageBoxCall = int (*)(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);

// The call that shows the boxes: MessageBoxW until a test installs its own
// (ScopedSeam<MessageBoxCalls>, while no other thread may show a box).
struct MessageBoxCalls {
  MessageBoxCall show = nullptr;

  static const MessageBoxCalls& System();  // MessageBoxW
};

// Shows `text` (code page 1251) with no owner and the flags `type`; the
// button pressed. Blocks the calling thread until the box is dismissed. Any
// thread.
int ShowMessageBox(const char* text, UINT type);
// The same for a window's own message (a dialog's, the history window's):
// owned by it, the text already UTF-16 (it may carry a path).
int OwnedMessageBox(HWND owner, const wchar_t* text, UINT type);
