// Route-change waits of the simulated IP Helper: the blocking form and the
// asynchronous one that completes an OVERLAPPED through its event.
#pragma once
#include "platform/win32.h"

namespace sim {

// Both null: blocks until the next route change, then NO_ERROR. With an
// OVERLAPPED: returns ERROR_IO_PENDING; on the next change Internal becomes 0
// and hEvent is set. *handle (when given) receives a handle that must not be
// closed, as with the platform's function.
DWORD NotifyRouteChange(HANDLE* handle, OVERLAPPED* overlapped);

// Ends a pending asynchronous wait: Internal becomes STATUS_CANCELLED and
// hEvent is set before it returns, and nothing refers to the OVERLAPPED
// afterwards. FALSE (ERROR_NOT_FOUND) when no wait with it is pending.
BOOL CancelRouteChangeNotify(OVERLAPPED* overlapped);

}  // namespace sim
