// Address-change notifications of the simulated IP Helper: each registration
// a thread of its own that waits for the model's next address change and
// calls the program's callback, as the platform does from a thread of its
// own. A cancel ends the thread and returns once no callback runs.
#include "platform/win32.h"
#include "platform/winHandles.h"
#include "sim/model/simState.h"

#include <iphlpapi.h>

#include <cstring>

namespace {

struct Watch {
  PUNICAST_IPADDRESS_CHANGE_CALLBACK callback;
  PVOID context;
  uint32_t generation;  // the last one the program has been told of
  UniqueKernelHandle cancel;
  UniqueKernelHandle thread;
};

void Tell(const Watch& w) {
  sim::Route route;
  MIB_UNICASTIPADDRESS_ROW row;
  std::memset(&row, 0, sizeof row);
  if (sim::GetRoute(&route) == NO_ERROR && route.present) {
    row.InterfaceIndex = route.index;
    row.Address.si_family = route.addrs6.empty() ? AF_INET : AF_INET6;
  }
  w.callback(w.context, &row, MibParameterNotification);
}

DWORD WINAPI Run(LPVOID parameter) {
  Watch& w = *static_cast<Watch*>(parameter);
  for (;;) {
    uint32_t current = w.generation;
    UniqueKernelHandle changed(sim::OpenAddressChangeEvent(w.generation, &current));
    if (!changed) {
      if (current == w.generation) return 1;  // the model cannot be read
      // Changed before the wait began: told at once.
      w.generation = current;
      Tell(w);
      continue;
    }
    HANDLE events[2] = {w.cancel.Get(), changed.Get()};
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return 0;
    ++w.generation;
    Tell(w);
  }
}

}  // namespace

extern "C" {

DWORD WINAPI SimNotifyUnicastIpAddressChange(ADDRESS_FAMILY family, PUNICAST_IPADDRESS_CHANGE_CALLBACK callback,
                                             PVOID context, BOOLEAN initialNotification, HANDLE* handle) {
  if (!callback || !handle || (family != AF_UNSPEC && family != AF_INET && family != AF_INET6))
    return ERROR_INVALID_PARAMETER;
  auto* w = new Watch{callback, context, 0, UniqueKernelHandle(CreateEventA(nullptr, TRUE, FALSE, nullptr)), {}};
  if (!w->cancel || sim::AddressGeneration(&w->generation) != NO_ERROR) {
    delete w;
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  if (initialNotification) callback(context, nullptr, MibInitialNotification);
  w->thread.Reset(CreateThread(nullptr, 0, Run, w, 0, nullptr));
  if (!w->thread) {
    delete w;
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  *handle = w;
  return NO_ERROR;
}

DWORD WINAPI SimCancelMibChangeNotify2(HANDLE handle) {
  if (!handle) return ERROR_INVALID_PARAMETER;
  auto* w = static_cast<Watch*>(handle);
  SetEvent(w->cancel.Get());
  WaitForSingleObject(w->thread.Get(), INFINITE);
  delete w;
  return NO_ERROR;
}

}  // extern "C"
