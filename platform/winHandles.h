// Owners for the Windows handle kinds the program holds (see uniqueHandle.h).
#pragma once

#include "platform/uniqueHandle.h"
#include "platform/win32.h"

namespace handlePolicy {

// Handles whose "none" is null.
template <typename H, auto CloseFunction>
struct Plain {
  using Handle = H;
  static Handle None() { return nullptr; }
  static void Close(Handle h) { CloseFunction(h); }
};

inline void CloseKernel(HANDLE h) { CloseHandle(h); }
inline void CloseKey(HKEY h) { RegCloseKey(h); }
inline void CloseIcon(HICON h) { DestroyIcon(h); }
inline void CloseMenu(HMENU h) { DestroyMenu(h); }
inline void CloseModule(HMODULE h) { FreeLibrary(h); }
inline void CloseGdiObject(HGDIOBJ h) { DeleteObject(h); }
inline void CloseMemoryDc(HDC h) { DeleteDC(h); }
inline void CloseHeapBlock(void* block) { HeapFree(GetProcessHeap(), 0, block); }
inline void CloseFileView(void* view) { UnmapViewOfFile(view); }
inline void CloseThreadpoolWaitObject(PTP_WAIT wait) { CloseThreadpoolWait(wait); }

}  // namespace handlePolicy

using UniqueKernelHandle = UniqueHandle<handlePolicy::Plain<HANDLE, handlePolicy::CloseKernel>>;
using UniqueRegKey = UniqueHandle<handlePolicy::Plain<HKEY, handlePolicy::CloseKey>>;
using UniqueIcon = UniqueHandle<handlePolicy::Plain<HICON, handlePolicy::CloseIcon>>;
using UniqueMenu = UniqueHandle<handlePolicy::Plain<HMENU, handlePolicy::CloseMenu>>;
using UniqueModule = UniqueHandle<handlePolicy::Plain<HMODULE, handlePolicy::CloseModule>>;
using UniqueBitmap = UniqueHandle<handlePolicy::Plain<HBITMAP, handlePolicy::CloseGdiObject>>;
using UniqueRegion = UniqueHandle<handlePolicy::Plain<HRGN, handlePolicy::CloseGdiObject>>;
using UniqueMemoryDc = UniqueHandle<handlePolicy::Plain<HDC, handlePolicy::CloseMemoryDc>>;
using UniqueEvent = UniqueKernelHandle;
// A block of the process heap (HeapAlloc(GetProcessHeap(), ...)).
using UniqueHeapBlock = UniqueHandle<handlePolicy::Plain<void*, handlePolicy::CloseHeapBlock>>;
using UniqueFileView = UniqueHandle<handlePolicy::Plain<void*, handlePolicy::CloseFileView>>;
using UniqueThreadpoolWait = UniqueHandle<handlePolicy::Plain<PTP_WAIT, handlePolicy::CloseThreadpoolWaitObject>>;

// Handles whose "none" is INVALID_HANDLE_VALUE (CreateFile, FindFirstFile).
struct CloseFileHandle {
  using Handle = HANDLE;
  static Handle None() { return INVALID_HANDLE_VALUE; }
  static void Close(Handle h) { CloseHandle(h); }
};
using UniqueFileHandle = UniqueHandle<CloseFileHandle>;

// A window's device context, released to its window.
class WindowDc {
 public:
  explicit WindowDc(HWND w) : window(w), dc(GetWindowDC(w)) {}
  ~WindowDc() {
    if (dc) {
      LastErrorGuard keep;
      ReleaseDC(window, dc);
    }
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC Get() const { return dc; }
  explicit operator bool() const { return dc != nullptr; }

 private:
  HWND window;
  HDC dc;
};
