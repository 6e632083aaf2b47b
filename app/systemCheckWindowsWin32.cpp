// The system check's look at Windows itself: the version and build, and
// the rights the program runs with. Apart from the filter's probes, since it
// binds from ntdll.dll alone.
#include "partBindings.h"

#include <string>

namespace {

using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);

std::string Cp1251FromWide(const wchar_t* text) {
  const int needed = WideCharToMultiByte(1251, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 1) return {};
  std::string out(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(1251, 0, text, -1, out.data(), needed, nullptr, nullptr);
  out.resize(static_cast<size_t>(needed) - 1);
  return out;
}

}  // namespace

// GetVersionEx answers as the manifest lets it; ntdll's RtlGetVersion does not.
void ReadWindowsVersion(SystemCheckAnswers* a) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto get = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(ntdll ? GetProcAddress(ntdll, "RtlGetVersion") : nullptr));
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!get || get(&info) != 0) return;
  a->major = info.dwMajorVersion;
  a->minor = info.dwMinorVersion;
  a->build = info.dwBuildNumber;
  a->servicePack = Cp1251FromWide(info.szCSDVersion);
}

// Membership that counts: under UAC an unelevated token holds the
// administrators' group for deny only, and CheckTokenMembership says no.
void ReadAdministrator(SystemCheckAnswers* a) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &admins))
    return;
  BOOL member = FALSE;
  if (CheckTokenMembership(nullptr, admins, &member)) a->administrator = member != FALSE;
  FreeSid(admins);
}
