/*
 * Passes each call on to a kernel event object and turns the wait results into the header's
 * indexes and codes. The events are manual-reset, so a wait or a test that finds one set leaves it
 * set.
 */
#include "platform/waitEvent.h"

HANDLE CreateWaitEvent() { return CreateEventA(nullptr, TRUE, FALSE, nullptr); }
void SetWaitEvent(HANDLE event) { SetEvent(event); }
void ResetWaitEvent(HANDLE event) { ResetEvent(event); }
void CloseWaitEvent(HANDLE event) {
  if (event) CloseHandle(event);
}
bool IsWaitEventSet(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

int WaitForEither(HANDLE first, HANDLE second, DWORD timeoutMs) {
  HANDLE handles[2] = {first, second};
  // A null `second` is left out of the count, as a null handle would fail the whole wait.
  DWORD r = WaitForMultipleObjects(second ? 2 : 1, handles, FALSE, timeoutMs);
  if (r == WAIT_OBJECT_0) return 0;
  if (second && r == WAIT_OBJECT_0 + 1) return 1;
  return -1;
}

int WaitForAny(const HANDLE* events, int count, DWORD timeoutMs) {
  if (count < 1 || count > kMaxWaitEvents) return -1;
  DWORD r = WaitForMultipleObjects(static_cast<DWORD>(count), events, FALSE, timeoutMs);
  if (r >= WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + static_cast<DWORD>(count)) return static_cast<int>(r - WAIT_OBJECT_0);
  return r == WAIT_TIMEOUT ? kWaitTimedOut : -1;
}
