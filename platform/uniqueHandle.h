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

#include "platform/liveCount.h"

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
  using ClosePolicy = Policy;

  UniqueHandle() = default;
  explicit UniqueHandle(Handle h) : handle(h) { Count(h, 1); }
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle(std::exchange(other.handle, Policy::None())) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      handle = std::exchange(other.handle, Policy::None());
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  Handle Get() const { return handle; }
  explicit operator bool() const { return handle != Policy::None(); }

  // For functions that return a handle through a pointer; closes any held one.
  // The owner counts what was written once the call's full expression ends.
  class OutParam {
   public:
    explicit OutParam(UniqueHandle& o) : owner(o) {}
    ~OutParam() { Count(owner.handle, 1); }
    OutParam(const OutParam&) = delete;
    OutParam& operator=(const OutParam&) = delete;
    operator Handle*() const { return &owner.handle; }

   private:
    UniqueHandle& owner;
  };
  OutParam Out() {
    Reset();
    return OutParam(*this);
  }

  // Gives up ownership without closing.
  Handle Release() {
    Count(handle, -1);
    return std::exchange(handle, Policy::None());
  }

  // For handles whose close can fail and the caller must act on it (a
  // socket): closes now and returns the policy's result, 0 on success. On a
  // failure the handle is kept, so a later try or the destructor closes again.
  int TryClose() {
    const int result = Policy::Close(handle);
    if (result == 0) {
      Count(handle, -1);
      handle = Policy::None();
    }
    return result;
  }

  void Reset(Handle h = Policy::None()) {
    if (handle != Policy::None()) {
      LastErrorGuard keep;
      Policy::Close(handle);
      Count(handle, -1);
    }
    handle = h;
    Count(h, 1);
  }

 private:
  static void Count(Handle h, long delta) {
    if constexpr (!requires { Policy::kProcessLifetime; }) {
      if (h != Policy::None()) live::Add(live::OwnedHandles, delta);
    }
  }

  Handle handle = Policy::None();
};

// For state opened once and held until the process ends: closed like any
// other, but not counted as held by the tests' leak check.
template <typename Policy>
struct ProcessLifetime : Policy {
  static constexpr bool kProcessLifetime = true;
};
template <typename Owner>
using ProcessLifetimeOwner = UniqueHandle<ProcessLifetime<typename Owner::ClosePolicy>>;

// C streams, portable.
struct CloseFile {
  using Handle = std::FILE*;
  static Handle None() { return nullptr; }
  static void Close(Handle f) { std::fclose(f); }
};
using UniqueFile = UniqueHandle<CloseFile>;
