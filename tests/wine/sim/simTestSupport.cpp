/*
 * Runs lumvex-sim.exe as a child process and hands back its exit code and merged output, and loads
 * iphlpapi.dll with its exports bound to typed pointers. SystemPath builds both paths from the
 * system folder, so the installed copies are named in full. An export that is not found, or a
 * child that does not start, shows up as a default value in the result.
 */
#include "simTestSupport.h"

namespace simtest {

std::string SystemPath(const char* file) {
  char dir[MAX_PATH];
  UINT n = GetSystemDirectoryA(dir, MAX_PATH);
  return std::string(dir, n) + "\\" + file;
}

template <typename F>
void Bind(HMODULE m, const char* name, F*& slot) {
  slot = reinterpret_cast<F*>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

IpHelper LoadIpHelper() {
  IpHelper api;
  api.module = LoadLibraryA(SystemPath("iphlpapi.dll").c_str());
  if (!api.module) return api;
  Bind(api.module, "_PfCreateInterface@24", api.PfCreateInterface);
  Bind(api.module, "_PfBindInterfaceToIndex@16", api.PfBindInterfaceToIndex);
  Bind(api.module, "_PfBindInterfaceToIPAddress@12", api.PfBindInterfaceToIPAddress);
  Bind(api.module, "_PfUnBindInterface@4", api.PfUnBindInterface);
  Bind(api.module, "GetBestInterface", api.GetBestInterface);
  Bind(api.module, "_PfAddFiltersToInterface@24", api.PfAddFiltersToInterface);
  Bind(api.module, "_PfRemoveFiltersFromInterface@20", api.PfRemoveFiltersFromInterface);
  Bind(api.module, "_PfDeleteInterface@4", api.PfDeleteInterface);
  Bind(api.module, "NotifyRouteChange", api.NotifyRouteChange);
  Bind(api.module, "GetIpAddrTable", api.GetIpAddrTable);
  Bind(api.module, "CancelIPChangeNotify", api.CancelIPChangeNotify);
  return api;
}

SimRun RunSim(const std::string& args) {
  SimRun run;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return run;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  PROCESS_INFORMATION pi{};
  std::string exe = SystemPath("lumvex-sim.exe");
  std::string line = "\"" + exe + "\" " + args;
  BOOL started = CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  // The child holds its own copy of the write end. Ours must close before the read loop, or
  // ReadFile would never report the end of the output.
  CloseHandle(writeEnd);
  if (started) {
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got > 0) run.out.append(buf, got);
    // Waiting comes after the pipe is drained: a child blocked on a full pipe would never exit.
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &run.exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(readEnd);
  return run;
}

}  // namespace simtest
