// One owner for every handle kind the program holds: a move-only wrapper
// with a close policy. A policy names the handle type, the value that means
// "none" and how to close one:
//
//   struct CloseRegKey {
//     using Handle = HKEY;
//     static Handle None() { return nullptr; }
//     static void Close(Handle h) { RegCloseKey(h); }
//   };
//   using UniqueRegKey = UniqueHandle<CloseRegKey>;
//
// Closing keeps the thread's last error (GetLastError on Windows, errno
// natively), so an owner that goes out of scope on a failure path does not
// hide the error that caused it. The Windows policies are in
// platform/winHandles.h.
#pragma once

#include <cerrno>
#include <cstdio>
#include <utility>

#ifdef _WIN32
#include "platform/win32.h"
#endif

// Saves the thread's last error and puts it back on destruction.
class LastErrorGuard {
 public:
#ifdef _WIN32
  LastErrorGuard() : saved(GetLastError()) {}
  ~LastErrorGuard() { SetLastError(saved); }
#else
  LastErrorGuard() : saved(errno) {}
  ~LastErrorGuard() { errno = saved; }
#endif
  LastErrorGuard(const LastErrorGuard&) = delete;
  LastErrorGuard& operator=(const LastErrorGuard&) = delete;

 private:
#ifdef _WIN32
  DWORD saved;
#else
  int saved;
#endif
};

template <typename Policy>
class UniqueHandle {
 public:
  using Handle = typename Policy::Handle;

  UniqueHandle() = default;
  explicit UniqueHandle(Handle h) : handle(h) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle(other.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  Handle Get() const { return handle; }
  explicit operator bool() const { return handle != Policy::None(); }

  // For functions that return a handle through a pointer; closes any held one.
  Handle* Out() {
    Reset();
    return &handle;
  }

  // Gives up ownership without closing.
  Handle Release() { return std::exchange(handle, Policy::None()); }

  // For handles whose close can fail and the caller must act on it (a
  // socket): closes now and returns the policy's result, 0 on success. On a
  // failure the handle is kept, so a later try or the destructor closes again.
  int TryClose() {
    const int result = Policy::Close(handle);
    if (result == 0) handle = Policy::None();
    return result;
  }

  void Reset(Handle h = Policy::None()) {
    if (handle != Policy::None()) {
      LastErrorGuard keep;
      Policy::Close(handle);
    }
    handle = h;
  }

 private:
  Handle handle = Policy::None();
};

// C streams, portable.
struct CloseFile {
  using Handle = std::FILE*;
  static Handle None() { return nullptr; }
  static void Close(Handle f) { std::fclose(f); }
};
using UniqueFile = UniqueHandle<CloseFile>;
