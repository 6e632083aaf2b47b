// lumvex-cost CLASS TITLE [--regions]: the memory of the process that owns that window,
// as Windows counts it. Prints committed=BYTES (private committed memory, by
// walking its address space), then what GetProcessMemoryInfo reports for it.
#include "platform/win32.h"

#include <psapi.h>

#include <cstdio>
#include <cwchar>

#include "platform/winHandles.h"

namespace {

// Private committed bytes: what the process asked the system to back.
// With `list`, every committed private region of 64 KB or more is printed.
unsigned long long CommittedPrivate(HANDLE process, bool list) {
  unsigned long long total = 0;
  MEMORY_BASIC_INFORMATION info;
  for (const char* at = nullptr; VirtualQueryEx(process, at, &info, sizeof info) == sizeof info;) {
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) {
      total += info.RegionSize;
      if (list && info.RegionSize >= 65536)
        std::printf("region=%p+%lu base=%p\n", info.BaseAddress, static_cast<unsigned long>(info.RegionSize),
                    info.AllocationBase);
    }
    const char* next = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
    if (next <= at) break;
    at = next;
  }
  return total;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool list = argc == 4 && std::wcscmp(argv[3], L"--regions") == 0;
  if (argc != 3 && !list) {
    std::fwprintf(stderr, L"usage: lumvex-cost CLASS TITLE [--regions]\n");
    return 2;
  }
  HWND window = FindWindowW(argv[1], argv[2]);
  if (!window) {
    std::printf("none\n");
    return 1;
  }
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!process) {
    std::printf("none\n");
    return 1;
  }
  std::printf("committed=%llu\n", CommittedPrivate(process.Get(), list));
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (GetProcessMemoryInfo(process.Get(), &counters, sizeof counters)) {
    std::printf(
        "pagefile=%lu\npeak_pagefile=%lu\nworking_set=%lu\npeak_working_set=%lu\n",
        static_cast<unsigned long>(counters.PagefileUsage), static_cast<unsigned long>(counters.PeakPagefileUsage),
        static_cast<unsigned long>(counters.WorkingSetSize), static_cast<unsigned long>(counters.PeakWorkingSetSize));
  }
  return 0;
}
