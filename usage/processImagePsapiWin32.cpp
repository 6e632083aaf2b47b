/*
 * Finds a process's image path through psapi.dll, which is loaded on the first call; each function
 * is looked up separately, so either can serve without the other.
 */
#include <string>

#include "usage/processImage.h"

namespace {

using GetProcessImageFileNameWFn = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD);
using GetModuleFileNameExWFn = DWORD(WINAPI*)(HANDLE, HMODULE, LPWSTR, DWORD);

constexpr char kPsapi[] = "psapi.dll";

struct Psapi {
  GetProcessImageFileNameWFn imageName = nullptr;
  GetModuleFileNameExWFn moduleName = nullptr;
};

// From the system folder only, never a library of the same name beside the
// program; it stays loaded for the life of the process.
const Psapi& Bound() {
  static const Psapi psapi = [] {
    Psapi p;
    char folder[MAX_PATH];
    const UINT n = GetSystemDirectoryA(folder, MAX_PATH);
    // A result of MAX_PATH or more means the folder did not fit and the buffer holds no path. Both
    // pointers then stay null, and PsapiImageName returns false.
    if (n == 0 || n >= MAX_PATH) return p;
    const std::string path = std::string(folder, n) + "\\" + kPsapi;
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return p;
    p.imageName = reinterpret_cast<GetProcessImageFileNameWFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetProcessImageFileNameW")));
    p.moduleName = reinterpret_cast<GetModuleFileNameExWFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetModuleFileNameExW")));
    return p;
  }();
  return psapi;
}

}  // namespace

bool PsapiImageName(HANDLE process, std::wstring& path) {
  const Psapi& p = Bound();
  wchar_t buffer[MAX_PATH * 2];
  DWORD n = p.imageName ? p.imageName(process, buffer, MAX_PATH * 2) : 0;
  // Tried when the first function is absent or gave nothing; the null module stands for the
  // process's main executable.
  if (n == 0 && p.moduleName) n = p.moduleName(process, nullptr, buffer, MAX_PATH * 2);
  if (n == 0) return false;
  // The count returned leaves out the terminating null.
  path.assign(buffer, n);
  return true;
}
