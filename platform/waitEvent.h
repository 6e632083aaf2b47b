// Manual-reset events for waits that must return on a stop request: Windows
// event objects there, a small stand-in of the same shape natively.
#pragma once

#include "platform/uniqueHandle.h"
#include "platform/winTypes.h"

inline constexpr DWORD kWaitForever = 0xFFFFFFFF;

HANDLE CreateWaitEvent();  // manual reset, not signalled; null on failure
void SetWaitEvent(HANDLE event);
void ResetWaitEvent(HANDLE event);
void CloseWaitEvent(HANDLE event);
bool IsWaitEventSet(HANDLE event);

// Waits until `first` or `second` (which may be null) is signalled. Returns 0
// or 1 for the signalled one (first wins a tie), -1 on time-out or failure.
int WaitForEither(HANDLE first, HANDLE second, DWORD timeoutMs);
// The same for up to kMaxWaitEvents events (none null): the index of the
// signalled one (the lowest wins a tie), kWaitTimedOut when `timeoutMs`
// passed, -1 on failure.
inline constexpr int kMaxWaitEvents = 4;
inline constexpr int kWaitTimedOut = -2;
int WaitForAny(const HANDLE* events, int count, DWORD timeoutMs);

struct CloseWaitEventPolicy {
  using Handle = HANDLE;
  static Handle None() { return nullptr; }
  static void Close(Handle h) { CloseWaitEvent(h); }
};
using UniqueWaitEvent = UniqueHandle<CloseWaitEventPolicy>;
