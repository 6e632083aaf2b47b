#include "singleInstance.h"

namespace {

// "Local\": the session's own namespace, so other users' sessions do not count.
constexpr wchar_t kInstanceMutexName[] = L"Local\\Lumvex.Instance";

}  // namespace

InstanceClaim ClaimSingleInstance() {
  InstanceClaim claim;
  claim.mutex.Reset(CreateMutexW(nullptr, FALSE, kInstanceMutexName));
  const DWORD error = GetLastError();
  // An elevated copy's mutex refuses a copy without elevation: it exists all the same.
  claim.anotherRuns = (claim.mutex && error == ERROR_ALREADY_EXISTS) || (!claim.mutex && error == ERROR_ACCESS_DENIED);
  // Any other failure leaves the window check alone to decide.
  return claim;
}
