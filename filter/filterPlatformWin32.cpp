#include "filter/filterPlatform.h"

#include "filter/packetFilter.h"
#include "platform/messageBox.h"
#include "texts/texts.h"

#include <mutex>
#include <string>

namespace {

// Only the system folder: a library of the same name beside the program
// must never be loaded in its place.
HMODULE LoadSystemLibrary(const char* name) {
  HMODULE module = LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module) return module;
  // Systems without the search flag reject it; name the file by full path.
  char folder[MAX_PATH];
  UINT n = GetSystemDirectoryA(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  std::string path(folder, n);
  path += "\\";
  path += name;
  return LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* FindExport(HMODULE module, const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); }

void UnloadLibrary(HMODULE module) { FreeLibrary(module); }

bool StartSockets() {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void CleanupSockets() { WSACleanup(); }

constexpr long kSioRcvall = static_cast<long>(0x98000001u);
constexpr u_long kRcvallOn = 1;
constexpr u_long kRcvallIpLevel = 3;

// True when the socket holds kReceiveAllBuffer: a burst larger than the
// default buffer (a few dozen full-size packets) would otherwise be dropped
// before the listener gets to it. `granted` is what the system reports.
bool RaiseReceiveBuffer(SOCKET s, int* granted) {
  int size = kReceiveAllBuffer;
  const bool set = setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size) == 0;
  int length = sizeof *granted;
  if (getsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(granted), &length) != 0) *granted = 0;
  return set && *granted >= kReceiveAllBuffer;
}

// RCVALL_IPLEVEL (Vista on) gives the interface's packets at IP level
// without putting the card into promiscuous mode, so the socket is not also
// handed the other hosts' traffic of the segment; earlier systems refuse the
// value and take RCVALL_ON. The value taken, 0 for none.
u_long SwitchReceiveAll(SOCKET s) {
  u_long level = kRcvallIpLevel;
  if (ioctlsocket(s, kSioRcvall, &level) == 0) return kRcvallIpLevel;
  u_long on = kRcvallOn;
  return ioctlsocket(s, kSioRcvall, &on) == 0 ? kRcvallOn : 0;
}

ReceiveAllSocket Failed(ReceiveAllSocket r, const char* step) {
  r.error = WSAGetLastError();
  r.failedStep = step;
  r.s = kNoSocket;
  return r;
}

// A socket that is not bound or not receiving everything would count
// nothing, or only some of the traffic: it is not handed out. One with a
// smaller buffer still counts, and the caller says so.
ReceiveAllSocket OpenReceiveAllAs(const sockaddr* address, int length, int protocol) {
  ReceiveAllSocket r;
  r.protocol = protocol;
  UniqueSocket s(socket(address->sa_family, SOCK_RAW, protocol));
  if (!s) return Failed(r, "socket");
  // Before the bind: datagrams queue from the moment the socket receives.
  r.bufferShort = !RaiseReceiveBuffer(s.Get(), &r.bufferGranted);
  if (bind(s.Get(), address, length) != 0) return Failed(r, "bind");
  r.receiveAllMode = SwitchReceiveAll(s.Get());
  if (r.receiveAllMode == 0) return Failed(r, "SIO_RCVALL");
  r.s = s.Release();
  return r;
}

// SIO_RCVALL is documented for a raw socket of protocol IPPROTO_IP, of
// either family; for IPv6 some systems have been seen to take only
// IPPROTO_IPV6, so that is tried when any step of the first fails.
ReceiveAllSocket OpenReceiveAll(const sockaddr* address, int length) {
  ReceiveAllSocket r = OpenReceiveAllAs(address, length, IPPROTO_IP);
  if (r.s == kNoSocket && address->sa_family == AF_INET6) r = OpenReceiveAllAs(address, length, IPPROTO_IPV6);
  return r;
}

int CloseListenerSocket(Socket s) { return closesocket(s) == 0 ? 0 : -1; }

void PostStateChanged(HWND mainWindow) { PostMessageA(mainWindow, WM_STATECHANGED, 0, 0); }

void PostRangesLoaded(HWND mainWindow) { PostMessageA(mainWindow, WM_RANGESLOADED, 0, 0); }

void PostFilterService(HWND mainWindow, ServiceNews news) {
  PostMessageA(mainWindow, WM_FILTERSERVICE, static_cast<WPARAM>(news), 0);
}

void PostTrafficUncounted(HWND mainWindow) { PostMessageA(mainWindow, WM_TRAFFICUNCOUNTED, 0, 0); }

void PostReceiveBufferSmall(HWND mainWindow) { PostMessageA(mainWindow, WM_RECEIVEBUFFERSMALL, 0, 0); }

void ShowCloseSocketError() { ShowMessageBox(texts::kCloseSocketError, MB_OK | MB_ICONERROR); }

// `text` is in code page 1251.
void ShowFilterError(const char* text) { ShowMessageBox(text, MB_OK | MB_ICONERROR); }

// One connection to the manager for the whole process, made once, before any
// other, and kept: every handle of the program is opened through it. Wine's
// RPC runtime gives two first connections made at the same time (the watch's
// thread and the window's) two associations on the manager's side while it
// pools them as one on ours, so a later call on a handle can go out on the
// other's connection, where the manager knows no such handle: the watch's
// next arm then failed (RPC_S_INVALID_TAG, ERROR_INVALID_HANDLE) and the
// return of the service went unheard. A connection that stays makes every
// later one join its association.
std::mutex g_managerTurn;
SC_HANDLE g_manager = nullptr;

SC_HANDLE Manager(DWORD* error) {
  std::lock_guard hold(g_managerTurn);
  if (!g_manager) g_manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!g_manager) *error = GetLastError();
  return g_manager;
}

ServiceHandle OpenServiceHandle(const wchar_t* name, DWORD* error) {
  SC_HANDLE manager = Manager(error);
  if (!manager) return nullptr;
  SC_HANDLE service = OpenServiceW(manager, name, SERVICE_QUERY_STATUS);
  if (!service) *error = GetLastError();
  return service;
}

// Cancels a notification armed on it.
void CloseService(ServiceHandle h) { CloseServiceHandle(static_cast<SC_HANDLE>(h)); }

DWORD QueryServiceState(ServiceHandle h, DWORD* state) {
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(static_cast<SC_HANDLE>(h), &status)) return GetLastError();
  *state = status.dwCurrentState;
  return NO_ERROR;
}

// Vista on; Windows XP's advapi32 lacks it.
using NotifyFunction = DWORD(WINAPI*)(SC_HANDLE, DWORD, SERVICE_NOTIFYW*);
NotifyFunction BoundNotify() {
  static const NotifyFunction bound = reinterpret_cast<NotifyFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"advapi32.dll"), "NotifyServiceStatusChangeW")));
  return bound;
}

bool CanNotify() { return BoundNotify() != nullptr; }

// One notification is armed at a time, by the one watching thread, and the
// structure must outlive it: until its callback ran or its handle closed.
SERVICE_NOTIFYW g_notify;
void (*g_told)(DWORD status, DWORD state);

void CALLBACK NotifyCallback(void* parameter) {
  const auto* n = static_cast<SERVICE_NOTIFYW*>(parameter);
  g_told(n->dwNotificationStatus, n->ServiceStatus.dwCurrentState);
}

DWORD NotifyChange(ServiceHandle h, DWORD mask, void (*told)(DWORD status, DWORD state)) {
  const NotifyFunction notify = BoundNotify();
  if (!notify) return ERROR_CALL_NOT_IMPLEMENTED;
  g_notify = SERVICE_NOTIFYW{};
  g_notify.dwVersion = SERVICE_NOTIFY_STATUS_CHANGE;
  g_notify.pfnNotifyCallback = NotifyCallback;
  g_notify.pContext = &g_notify;
  g_told = told;
  return notify(static_cast<SC_HANDLE>(h), mask, &g_notify);
}

bool WaitAlertable(HANDLE stop, DWORD timeoutMs) {
  return WaitForSingleObjectEx(stop, timeoutMs, TRUE) == WAIT_OBJECT_0;
}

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
                .postRangesLoaded = PostRangesLoaded,
                .showCloseSocketError = ShowCloseSocketError,
                .showFilterError = ShowFilterError},
    .services = {.open = OpenServiceHandle,
                 .close = CloseService,
                 .queryState = QueryServiceState,
                 .canNotify = CanNotify,
                 .notifyChange = NotifyChange,
                 .waitAlertable = WaitAlertable},
};

}  // namespace

const FilterPlatform& FilterPlatform::System() { return kSystem; }
