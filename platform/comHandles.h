// Owners for COM interface pointers and BSTRs (see uniqueHandle.h).
#pragma once

#include "platform/winHandles.h"

#include <oleauto.h>

namespace policy {

template <typename Interface>
void ReleaseCom(Interface* h) {
  h->Release();
}
inline void CloseBstr(BSTR h) { SysFreeString(h); }

}  // namespace policy

template <typename Interface>
using UniqueCom = UniqueHandle<policy::Plain<Interface*, policy::ReleaseCom<Interface>>>;
using UniqueBstr = UniqueHandle<policy::Plain<BSTR, policy::CloseBstr>>;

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
