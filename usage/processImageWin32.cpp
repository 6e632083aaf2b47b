/*
 * Gets a process's image path from kernel32, with the function looked up once and its absence
 * remembered as null.
 */
#include "usage/processImage.h"

namespace {

using QueryFullProcessImageNameWFn = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);

QueryFullProcessImageNameWFn Bound() {
  static const QueryFullProcessImageNameWFn query = [] {
    // Every Win32 process already has kernel32 loaded, so a handle without a new reference is
    // enough.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<QueryFullProcessImageNameWFn>(
                        reinterpret_cast<void*>(GetProcAddress(kernel, "QueryFullProcessImageNameW")))
                  : nullptr;
  }();
  return query;
}

}  // namespace

bool FullImageName(HANDLE process, std::wstring& path) {
  const QueryFullProcessImageNameWFn query = Bound();
  if (!query) return false;
  wchar_t buffer[MAX_PATH * 2];
  // Goes in as the buffer's size in characters and comes back as the path's length without the
  // terminating null.
  DWORD size = MAX_PATH * 2;
  if (!query(process, 0, buffer, &size) || size == 0) return false;
  path.assign(buffer, size);
  return true;
}
