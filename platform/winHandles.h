// Owners for the Windows handle kinds the program holds (see uniqueHandle.h).
#pragma once

#include "platform/uniqueHandle.h"
#include "platform/win32.h"

namespace policy {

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
inline void CloseService(SC_HANDLE h) { CloseServiceHandle(h); }
inline void ReleaseAndCloseMutex(HANDLE h) {
  ReleaseMutex(h);
  CloseHandle(h);
}

}  // namespace policy

using UniqueKernelHandle = UniqueHandle<policy::Plain<HANDLE, policy::CloseKernel>>;
using UniqueRegKey = UniqueHandle<policy::Plain<HKEY, policy::CloseKey>>;
using UniqueIcon = UniqueHandle<policy::Plain<HICON, policy::CloseIcon>>;
using UniqueMenu = UniqueHandle<policy::Plain<HMENU, policy::CloseMenu>>;
using UniqueModule = UniqueHandle<policy::Plain<HMODULE, policy::CloseModule>>;
using UniqueBitmap = UniqueHandle<policy::Plain<HBITMAP, policy::CloseGdiObject>>;
using UniqueRegion = UniqueHandle<policy::Plain<HRGN, policy::CloseGdiObject>>;
using UniqueFont = UniqueHandle<policy::Plain<HFONT, policy::CloseGdiObject>>;
using UniqueMemoryDc = UniqueHandle<policy::Plain<HDC, policy::CloseMemoryDc>>;
using UniqueEvent = UniqueKernelHandle;
// A mutex the holding thread owns: released, then closed, on that thread.
using UniqueOwnedMutex = UniqueHandle<policy::Plain<HANDLE, policy::ReleaseAndCloseMutex>>;
// A block of the process heap (HeapAlloc(GetProcessHeap(), ...)).
using UniqueHeapBlock = UniqueHandle<policy::Plain<void*, policy::CloseHeapBlock>>;
using UniqueFileView = UniqueHandle<policy::Plain<void*, policy::CloseFileView>>;
using UniqueThreadpoolWait = UniqueHandle<policy::Plain<PTP_WAIT, policy::CloseThreadpoolWaitObject>>;
// A handle of the service control manager or of one of its services.
using UniqueServiceHandle = UniqueHandle<policy::Plain<SC_HANDLE, policy::CloseService>>;

// Handles whose "none" is INVALID_HANDLE_VALUE (CreateFile, FindFirstFile).
struct CloseFileHandle {
  using Handle = HANDLE;
  static Handle None() { return INVALID_HANDLE_VALUE; }
  static void Close(Handle h) { CloseHandle(h); }
};
using UniqueFileHandle = UniqueHandle<CloseFileHandle>;

// An object selected into a device context for one scope; the one it
// replaced goes back in before the object (or the context) is freed.
class SelectedObject {
 public:
  SelectedObject(HDC dc, HGDIOBJ object) : dc(dc), old(SelectObject(dc, object)) {}
  ~SelectedObject() {
    if (old) SelectObject(dc, old);
  }
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;

 private:
  HDC dc;
  HGDIOBJ old;
};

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
