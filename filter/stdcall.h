// Checks for functions bound by name on 32-bit Windows: a pointer whose
// arguments disagree with its export would unbalance the stack at every call.
#pragma once

#include "platform/winTypes.h"

#if defined(_WIN32) && !defined(_WIN64)

namespace stdcall {

// The bytes a stdcall function pops; deduction also refuses a pointer that
// is not WINAPI.
template <class R, class... A>
constexpr unsigned StackBytes(R(WINAPI*)(A...)) {
  return ((static_cast<unsigned>(sizeof(A) + 3) / 4 * 4) + ... + 0u);
}

// The number after '@' in a decorated export name.
constexpr unsigned Decoration(const char* name) {
  while (*name && *name != '@') ++name;
  unsigned bytes = 0;
  if (*name) ++name;
  while (*name >= '0' && *name <= '9') bytes = bytes * 10 + static_cast<unsigned>(*name++ - '0');
  return bytes;
}

}  // namespace stdcall
#endif
