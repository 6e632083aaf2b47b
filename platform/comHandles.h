// Owners for COM interface pointers and BSTRs (see uniqueHandle.h).
#pragma once

#include <oleauto.h>

#include "platform/uniqueHandle.h"
#include "platform/win32.h"

template <typename Interface>
struct ReleaseComPointer {
  using Handle = Interface*;
  static Handle None() { return nullptr; }
  static void Close(Handle h) { h->Release(); }
};
template <typename Interface>
using UniqueCom = UniqueHandle<ReleaseComPointer<Interface>>;

struct FreeBstr {
  using Handle = BSTR;
  static Handle None() { return nullptr; }
  static void Close(Handle h) { SysFreeString(h); }
};
using UniqueBstr = UniqueHandle<FreeBstr>;

// COM for the calling thread for one scope; a thread that already has it in
// another apartment model keeps it (and is not uninitialised here).
class ComScope {
 public:
  ComScope() : result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  bool Usable() const { return SUCCEEDED(result) || result == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result;
};
