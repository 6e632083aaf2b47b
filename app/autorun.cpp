#include "autorun.h"

#include "platform/win32.h"

#define SECURITY_WIN32
#include <security.h>
#include <taskschd.h>

#include <optional>
#include <vector>

#include "logonTask.h"
#include "platform/comHandles.h"
#include "platform/pathText.h"
#include "platform/programPath.h"
#include "platform/registry.h"
#include "settingsCodec.h"

namespace {

// The account as DOMAIN\user, the form the logon trigger and the task's
// principal take; the plain user name where the system has no such form.
std::wstring CurrentUser() {
  ULONG size = 0;
  GetUserNameExW(NameSamCompatible, nullptr, &size);
  if (size > 0) {
    std::vector<wchar_t> name(size + 1, L'\0');
    if (GetUserNameExW(NameSamCompatible, name.data(), &size)) return name.data();
  }
  DWORD plain = 0;
  GetUserNameW(nullptr, &plain);
  if (plain == 0) return {};
  std::vector<wchar_t> name(plain + 1, L'\0');
  return GetUserNameW(name.data(), &plain) ? std::wstring(name.data()) : std::wstring();
}

std::wstring PlainUserName() {
  const std::wstring user = CurrentUser();
  const std::size_t slash = user.find_last_of(L'\\');
  return slash == std::wstring::npos ? user : user.substr(slash + 1);
}

VARIANT TextVariant(const std::wstring& text, UniqueBstr& owner) {
  owner.Reset(SysAllocString(text.c_str()));
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = owner.Get();
  return v;
}

VARIANT EmptyVariant() {
  VARIANT v;
  VariantInit(&v);
  return v;
}

// The scheduler's root folder, or nothing where there is no Task Scheduler 2.0.
UniqueCom<ITaskFolder> RootFolder(UniqueCom<ITaskService>& service) {
  if (FAILED(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                              reinterpret_cast<void**>(static_cast<ITaskService**>(service.Out())))))
    return {};
  if (FAILED(service.Get()->Connect(EmptyVariant(), EmptyVariant(), EmptyVariant(), EmptyVariant()))) return {};
  UniqueCom<ITaskFolder> folder;
  UniqueBstr root(SysAllocString(L"\\"));
  if (FAILED(service.Get()->GetFolder(root.Get(), folder.Out()))) return {};
  return folder;
}

bool RegisterLogonTask(ITaskFolder* folder, const std::wstring& command) {
  const std::wstring user = CurrentUser();
  UniqueBstr name(SysAllocString(AutorunTaskName().c_str()));
  UniqueBstr xml(SysAllocString(LogonTaskXml(user, command).c_str()));
  UniqueBstr userText;
  UniqueCom<IRegisteredTask> registered;
  return SUCCEEDED(folder->RegisterTask(name.Get(), xml.Get(), TASK_CREATE_OR_UPDATE,
                                        user.empty() ? EmptyVariant() : TextVariant(user, userText), EmptyVariant(),
                                        TASK_LOGON_INTERACTIVE_TOKEN, EmptyVariant(), registered.Out()));
}

void DeleteLogonTask(ITaskFolder* folder) {
  UniqueBstr name(SysAllocString(AutorunTaskName().c_str()));
  folder->DeleteTask(name.Get(), 0);  // a task that is not there is no error
}

UniqueRegKey OpenRunKey() { return OpenUserKey(kRunKey, MAXIMUM_ALLOWED); }

void SetRunValue(const std::wstring& command) {
  UniqueRegKey run = OpenRunKey();
  if (!run) return;
  WriteText(run.Get(), kRunValueName, command);
}

std::wstring UpperFullPath(const std::wstring& path) {
  std::optional<std::wstring> full = ReadSizedString([&](wchar_t* buffer, std::uint32_t size) {
    return static_cast<std::uint32_t>(GetFullPathNameW(path.c_str(), size, buffer, nullptr));
  });
  std::wstring upper = full ? *full : path;
  if (!upper.empty()) CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  return upper;
}

// Whether the Run entry starts this program file (another program may use
// the same value name): full paths compared ignoring case, as the file
// system does.
bool RunEntryIsOurs(HKEY run, const std::wstring& programPath) {
  const std::optional<std::wstring> data = ReadText(run, kRunValueName);
  if (!data) return false;
  const std::wstring program = RunCommandProgram(*data);
  return !program.empty() && UpperFullPath(program) == UpperFullPath(programPath);
}

// Only this program's own entry goes; another program's value of that name stays.
void DeleteOwnRunValue(const std::wstring& programPath) {
  UniqueRegKey run = OpenRunKey();
  if (run && RunEntryIsOurs(run.Get(), programPath)) RegDeleteValueW(run.Get(), kRunValueName);
}

}  // namespace

std::wstring AutorunTaskName() { return L"Lumvex (" + PlainUserName() + L")"; }

void WriteAutorunEntry(bool on) {
  // An unreadable path leaves the entry as it was rather than a wrong one.
  const std::optional<std::wstring> path = ProgramPath();
  if (!path) return;
  ComScope com;
  UniqueCom<ITaskService> service;
  UniqueCom<ITaskFolder> folder;
  if (com.Usable()) folder = RootFolder(service);
  if (!folder) {
    if (on) SetRunValue(QuotedRunCommand(*path));
    else DeleteOwnRunValue(*path);
    return;
  }
  if (!on) {
    DeleteLogonTask(folder.Get());
    DeleteOwnRunValue(*path);
    return;
  }
  // Where the task cannot be made the Run key still serves a system whose
  // UAC is off.
  if (RegisterLogonTask(folder.Get(), QuotedRunCommand(*path))) DeleteOwnRunValue(*path);
  else SetRunValue(QuotedRunCommand(*path));
}
