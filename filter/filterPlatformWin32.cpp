#include "filter/filterPlatform.h"

#include "filter/packetFilter.h"
#include "platform/wideText.h"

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

void* FindExport(HMODULE module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(module, name));
}

void UnloadLibrary(HMODULE module) { FreeLibrary(module); }

bool StartSockets() {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void CleanupSockets() { WSACleanup(); }

// A socket that is not bound or not receiving everything would count
// nothing, or only some of the traffic: it is not handed out.
Socket OpenReceiveAll(const sockaddr_in& address) {
  UniqueSocket s(socket(AF_INET, SOCK_RAW, IPPROTO_IP));
  if (!s) return kNoSocket;
  u_long on = 1;  // RCVALL_ON
  if (bind(s.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ioctlsocket(s.Get(), static_cast<long>(0x98000001u), &on) != 0)  // SIO_RCVALL
    return kNoSocket;
  return s.Release();
}

int CloseListenerSocket(Socket s) { return closesocket(s) == 0 ? 0 : -1; }

void PostStateChanged(HWND mainWindow) { PostMessageA(mainWindow, WM_STATECHANGED, 0, 0); }

void PostFilterService(HWND mainWindow, ServiceNews news) {
  PostMessageA(mainWindow, WM_FILTERSERVICE, static_cast<WPARAM>(news), 0);
}

void PostTrafficUncounted(HWND mainWindow) { PostMessageA(mainWindow, WM_TRAFFICUNCOUNTED, 0, 0); }

void ShowCloseSocketError() {
  MessageBoxW(nullptr, L"Cann't close listener socket", L"Error", MB_OK | MB_ICONERROR);
}

// `text` is in code page 1251.
void ShowFilterError(const char* text) {
  MessageBoxW(nullptr, WideFromCp1251(text).c_str(), L"Lumvex", MB_OK | MB_ICONERROR);
}

constexpr FilterPlatform kSystem = {
    .libraries = {.load = LoadSystemLibrary, .find = FindExport, .unload = UnloadLibrary},
    .sockets = {.start = StartSockets, .cleanup = CleanupSockets, .openReceiveAll = OpenReceiveAll,
                .close = CloseListenerSocket},
    .notices = {.postStateChanged = PostStateChanged, .postFilterService = PostFilterService,
                .postTrafficUncounted = PostTrafficUncounted,
                .showCloseSocketError = ShowCloseSocketError, .showFilterError = ShowFilterError},
};

}  // namespace

FilterPlatform CurrentFilterPlatform = kSystem;
const FilterPlatform& SystemFilterPlatform() { return kSystem; }
