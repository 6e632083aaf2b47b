// Owners for the GDI handles the popup and its caption buttons create: one
// move-only template with a close policy. Closing keeps GetLastError.
#pragma once
#include "platform/win32.h"

template <typename Handle, typename ClosePolicy>
class UniqueGdiHandle {
 public:
  UniqueGdiHandle() = default;
  explicit UniqueGdiHandle(Handle h) : handle(h) {}
  ~UniqueGdiHandle() { Reset(); }
  UniqueGdiHandle(UniqueGdiHandle&& other) noexcept : handle(other.Release()) {}
  UniqueGdiHandle& operator=(UniqueGdiHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueGdiHandle(const UniqueGdiHandle&) = delete;
  UniqueGdiHandle& operator=(const UniqueGdiHandle&) = delete;

  Handle Get() const { return handle; }
  explicit operator bool() const { return handle != nullptr; }
  // Gives up ownership without closing; the caller must now close the handle or pass it to another
  // owner.
  Handle Release() {
    Handle h = handle;
    handle = nullptr;
    return h;
  }
  // The old handle is closed before `h` is stored, so `h` must not be the handle already held.
  void Reset(Handle h = nullptr) {
    if (handle) {
      const DWORD error = GetLastError();
      ClosePolicy::Close(handle);
      SetLastError(error);
    }
    handle = h;
  }

 private:
  Handle handle = nullptr;
};

// Taking the general HGDIOBJ lets one policy serve bitmaps and regions. A bitmap must be selected
// out of its device context before its owner closes it.
struct DeleteGdiObject {
  static void Close(HGDIOBJ h) { DeleteObject(h); }
};
// For contexts made with CreateCompatibleDC or the like; one obtained from a window needs
// ReleaseDC, hence WindowDc.
struct DeleteMemoryDc {
  static void Close(HDC dc) { DeleteDC(dc); }
};

using UniqueBitmap = UniqueGdiHandle<HBITMAP, DeleteGdiObject>;
using UniqueRegion = UniqueGdiHandle<HRGN, DeleteGdiObject>;
using UniqueMemoryDc = UniqueGdiHandle<HDC, DeleteMemoryDc>;

// A window's device context, released to its window.
class WindowDc {
 public:
  // The context covers the whole window, caption included, and must be released on the thread that
  // got it.
  explicit WindowDc(HWND w) : window(w), dc(GetWindowDC(w)) {}
  ~WindowDc() {
    if (dc) ReleaseDC(window, dc);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC Get() const { return dc; }
  explicit operator bool() const { return dc != nullptr; }

 private:
  HWND window;
  HDC dc;
};
