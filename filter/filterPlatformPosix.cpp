// Natively there is no IP Helper: the set only lets tools and tests link.
// Tests put their fakes in its place.
#include "filter/filterPlatform.h"

#include <cstdio>

namespace {

HMODULE LoadIpHelper() { return nullptr; }
void* FindExport(HMODULE, const char*) { return nullptr; }
void FreeIpHelper(HMODULE) {}
bool StartSockets() { return true; }
void CleanupSockets() {}
Socket OpenReceiveAll(const sockaddr_in&) { return kNoSocket; }
int CloseListenerSocket(Socket s) { return CloseSocket(s); }
void PostStateChanged(HWND) {}
void ShowCloseSocketError() { std::fputs("Cann't close listener socket\n", stderr); }
void PostTrafficUncounted(HWND) {}
bool UseWfpForm(IpHelperTable&) { return false; }
void ReleaseWfpForm() {}
void ShowFilterError(const char* text) {
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
}

constexpr FilterPlatform kSystem = {LoadIpHelper,   FindExport,         FreeIpHelper,
                                    StartSockets,   CleanupSockets,     OpenReceiveAll,
                                    CloseListenerSocket, PostStateChanged, ShowCloseSocketError,
                                    PostTrafficUncounted, UseWfpForm, ReleaseWfpForm, ShowFilterError};

}  // namespace

FilterPlatform CurrentFilterPlatform = kSystem;
const FilterPlatform& SystemFilterPlatform() { return kSystem; }
