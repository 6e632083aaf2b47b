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
// hEvent is set. FALSE (ERROR_NOT_FOUND) when no wait with it is pending, as
// when a change completed it first. Either way, once it returns nothing here
// refers to the OVERLAPPED or its event any more, and the event is set.
// (The platform may complete a cancelled wait later: callers wait for the
// event before they reuse or free the OVERLAPPED.)
BOOL CancelRouteChangeNotify(OVERLAPPED* overlapped);

}  // namespace sim
