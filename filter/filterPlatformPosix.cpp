// Natively there is no IP Helper and no WFP: the set only lets tools and
// tests link. Tests put their fakes in its place.
#include "filter/filterPlatform.h"

#include "platform/waitEvent.h"

#include <cstdio>

namespace {

HMODULE LoadSystemLibrary(const char*) { return nullptr; }
void* FindExport(HMODULE, const char*) { return nullptr; }
void UnloadLibrary(HMODULE) {}
bool StartSockets() { return true; }
void CleanupSockets() {}
// The default result holds kNoSocket, so callers see a failed opening, though with no failedStep
// and error 0.
ReceiveAllSocket OpenReceiveAll(const sockaddr*, int) { return {}; }
int CloseListenerSocket(Socket s) { return CloseSocket(s); }
void PostStateChanged(HWND) {}
void PostFilterService(HWND, ServiceNews) {}
void PostTrafficUncounted(HWND) {}
void PostReceiveBufferSmall(HWND) {}
void ShowCloseSocketError() { std::fputs("Cann't close listener socket\n", stderr); }
void ShowFilterError(const char* text) {
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
}

ServiceHandle OpenServicePair(const wchar_t*, DWORD* error) {
  *error = 120;  // ERROR_CALL_NOT_IMPLEMENTED
  return nullptr;
}
void CloseService(ServiceHandle) {}
// `state` stays unwritten, so a caller must check for the nonzero return before reading it.
DWORD QueryServiceState(ServiceHandle, DWORD*) { return 120; }
bool CanNotify() { return false; }
// `told` is dropped and never runs, in keeping with CanNotify's false.
DWORD NotifyChange(ServiceHandle, DWORD, void (*)(DWORD, DWORD)) { return 120; }
bool WaitAlertable(HANDLE stop, DWORD timeoutMs) { return WaitForEither(stop, nullptr, timeoutMs) == 0; }

// postRangesLoaded is left at its null default; StartLoad tests it before calling, so a finished
// read posts nothing here.
constexpr FilterPlatform kSystem = {
    .libraries = {.load = LoadSystemLibrary, .find = FindExport, .unload = UnloadLibrary},
    .sockets = {.start = StartSockets,
                .cleanup = CleanupSockets,
                .openReceiveAll = OpenReceiveAll,
                .close = CloseListenerSocket},
    .notices = {.postStateChanged = PostStateChanged,
                .postFilterService = PostFilterService,
                .postTrafficUncounted = PostTrafficUncounted,
                .postReceiveBufferSmall = PostReceiveBufferSmall,
                .showCloseSocketError = ShowCloseSocketError,
                .showFilterError = ShowFilterError},
    .services = {.open = OpenServicePair,
                 .close = CloseService,
                 .queryState = QueryServiceState,
                 .canNotify = CanNotify,
                 .notifyChange = NotifyChange,
                 .waitAlertable = WaitAlertable},
};

}  // namespace

// The table is a constant with static storage, so the reference stays valid.
const FilterPlatform& FilterPlatform::System() { return kSystem; }
