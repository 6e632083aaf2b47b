#include "singleInstance.h"

namespace {

// "Local\": the session's own namespace, so other users' sessions do not count.
constexpr wchar_t kInstanceMutexName[] = L"Local\\Lumvex.Instance";

// How often a waiting start looks again.
constexpr DWORD kLookMs = 100;

}  // namespace

InstanceClaim ClaimSingleInstance(bool (*anotherCopyRuns)(), DWORD waitMs) {
  InstanceClaim claim;
  UniqueKernelHandle mutex;
  const DWORD start = GetTickCount();
  for (;;) {
    if (!mutex) {
      mutex.Reset(CreateMutexW(nullptr, TRUE, kInstanceMutexName));
      const DWORD error = GetLastError();
      if (mutex && error != ERROR_ALREADY_EXISTS) {
        claim.mutex.Reset(mutex.Release());
        return claim;
      }
      // An elevated copy's mutex refuses a copy without elevation: it exists
      // all the same, and is made afresh once that copy has ended. Any other
      // failure leaves the window check alone to decide.
      if (!mutex && error != ERROR_ACCESS_DENIED) return claim;
    }
    if (anotherCopyRuns() || GetTickCount() - start >= waitMs) {
      claim.anotherRuns = true;
      return claim;
    }
    if (!mutex) {
      Sleep(kLookMs);
      continue;
    }
    const DWORD wait = WaitForSingleObject(mutex.Get(), kLookMs);
    // Abandoned: the holder ended without releasing it (it crashed).
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
      claim.mutex.Reset(mutex.Release());
      return claim;
    }
    if (wait == WAIT_FAILED) return claim;
  }
}
