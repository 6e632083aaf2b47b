#include "fakeShell.h"

#include <string>
#include <utility>
#include <vector>

#include <taskschd.h>

#include "app/autorun.h"
#include "app/mainWindow.h"
#include "app/settingsCodec.h"
#include "app/trayController.h"
#include "platform/comHandles.h"
#include "platform/registry.h"
#include "texts/texts.h"

// Built on first use and shared by reference, so the fakes, which capture nothing, and the tests
// see the same object.
ShellRecorder& Recorder() {
  static ShellRecorder recorder;
  return recorder;
}

namespace {

const char* NotifyName(DWORD message) {
  switch (message) {
    case NIM_ADD: return "notify:add";
    case NIM_MODIFY: return "notify:modify";
    case NIM_DELETE: return "notify:delete";
    default: return "notify:other";
  }
}

FilterServices FakeFilter() {
  return {
      .initPacketFilter =
          [] {
            Recorder().calls.push_back("init");
            return Recorder().initResult;
          },
      .shutdownPacketFilter = [] { Recorder().calls.push_back("shutdown"); },
      .setupFilter =
          [](HWND window) {
            ShellRecorder& r = Recorder();
            r.calls.push_back("setup");
            wchar_t directory[MAX_PATH] = {};
            GetCurrentDirectoryW(MAX_PATH, directory);
            r.directoryAtSetup = directory;
            if (r.onSetup) r.onSetup(window);
            return true;
          },
      .switchInternet =
          [](HWND, bool open) {
            Recorder().calls.push_back(open ? "switch:1" : "switch:0");
            return Recorder().switchRefused ? !open : open;
          },
      .isFilterBound = [] { return Recorder().bound; },
      .followFilterService =
          [](HWND, ServiceNews news, bool open) {
            ShellRecorder& r = Recorder();
            const char* names[] = {"stopped", "running", "filter lost"};
            r.serviceCalls.push_back(std::string(names[static_cast<unsigned>(news)]) + (open ? ", open" : ", closed"));
            return std::exchange(r.serviceTurn, ServiceTurn::kNone);
          },
      .readTraffic = [] { return Recorder().traffic; },
      .sleepUntilPaidTraffic =
          [](HWND, std::uint64_t) {
            ++Recorder().sleeps;
            return Recorder().sleepAnswer;
          },
      .readCountedDatagrams = [] { return Recorder().datagrams; },
      .readInterfaceUnicast =
          [](InterfaceUnicast* reading) {
            if (!Recorder().interfaceUnicast) return false;
            *reading = *Recorder().interfaceUnicast;
            return true;
          },
      .permitReceiveAll =
          [] {
            ++Recorder().permits;
            return Recorder().permitAnswer;
          },
      .paidSources = {},
  };
}

PopupServices FakePopup() {
  return {
      .createPopup =
          [](StatPopup** slot) {
            ShellRecorder& r = Recorder();
            r.calls.push_back("popup:create");
            ++r.popupsCreated;
            r.popupSlot = slot;
            return r.popupToCreate;
          },
      .keepPopupAlive = [](StatPopup*) { ++Recorder().keepAlives; },
      .showPopupNow = [](StatPopup*) { ++Recorder().showNows; },
      .dropHiddenPopup = [](StatPopup*) { ++Recorder().hiddenDrops; },
      .refreshPopup = [](StatPopup*) { ++Recorder().popupRefreshes; },
  };
}

// Models the taskbar with one flag, iconShown, so that adding, changing and deleting succeed or
// fail depending on what went before.
BOOL FakeNotifyIcon(DWORD message, NOTIFYICONDATAW* data) {
  ShellRecorder& r = Recorder();
  r.calls.push_back(NotifyName(message));
  r.notifyMessages.push_back(message);
  // Logged before the outcome is decided, so refused attempts count too. The structure is copied
  // because the caller's may not outlive the call.
  r.notified.push_back(*data);
  switch (message) {
    case NIM_ADD:
      // With addFailures at 2, the first two adds fail and the third goes on to the normal check.
      if (r.addFailures > 0) {
        --r.addFailures;
        return FALSE;
      }
      if (r.iconShown) return FALSE;  // the taskbar has it already
      r.iconShown = true;
      return TRUE;
    case NIM_MODIFY: return r.iconShown;
    // Returns whether there was an icon and clears the flag, so a second delete in a row fails.
    case NIM_DELETE: return std::exchange(r.iconShown, false);
    default: return TRUE;
  }
}

int FakeMessageBox(HWND, const wchar_t* text, const wchar_t* caption, UINT type) {
  ShellRecorder& r = Recorder();
  r.calls.push_back("box");
  r.boxTexts.push_back(Cp1251FromWide(text));
  r.boxCaptions.push_back(Cp1251FromWide(caption));
  r.boxTypes.push_back(type);
  // Runs while the box would be open, before the answer is read, so the hook can still choose
  // boxAnswer.
  if (r.onBox) r.onBox();
  return r.boxAnswer;
}

}  // namespace

ShellServices FakeServices() { return {.filter = FakeFilter(), .popup = FakePopup(), .notifyIcon = FakeNotifyIcon}; }

FakeShellInstalled::FakeShellInstalled()
    : services((Recorder() = ShellRecorder{}, FakeServices())), boxes(MessageBoxCalls{.show = FakeMessageBox}) {}

// Passing -1 as the length makes both calls include the terminator, so an empty text needs 1 byte
// and a result of 0 means failure. The final string is cut at that terminator.
std::string Cp1251FromWide(const wchar_t* text) {
  const int needed = WideCharToMultiByte(1251, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return "<not convertible>";
  std::vector<char> bytes(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(1251, 0, text, -1, bytes.data(), needed, nullptr, nullptr);
  return std::string(bytes.data());
}

void MainWindowTest::SetUp() {
  DeleteSettingsKey();
  instance = GetModuleHandleA(nullptr);
  LoadStateIcons(instance);
  ASSERT_TRUE(RegisterMainWindowClass(instance));
}

void MainWindowTest::TearDown() {
  // A test may have destroyed the window itself. One still alive has to go before the class, which
  // Windows will not unregister while a window uses it.
  if (window && IsWindow(window)) DestroyWindow(window);
  MSG message;
  // Empties the thread's queue, including a posted quit, which would otherwise reach the next test
  // that runs on this thread.
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
  UnregisterClassW(texts::kWindowClass, instance);
  ResetTrayController();
  DeleteSettingsKey();
}

void MainWindowTest::Create() {
  window = CreateMainWindow(instance);
  ASSERT_NE(window, nullptr);
  // Drops just the call log, so tests list what happens after creation. Other records, such as the
  // number of permits and the notifications, keep what the start-up added.
  Recorder().calls.clear();
}

void DeleteSettingsKey() {
  // The subkey goes first so that its parent can follow. Results are ignored because the keys may
  // not exist.
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Lumvex\\Traffic");  // a key with subkeys is not deleted
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Lumvex");
}

void SetSettingsDword(const char* name, DWORD value) {
  HKEY key;
  if (RegCreateKeyA(HKEY_CURRENT_USER, kSettingsKey, &key) != ERROR_SUCCESS) return;
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

// True just for a REG_DWORD of 4 bytes. On false, `value` may still have been overwritten, so
// callers should not use it then.
bool GetSettingsDword(const char* name, DWORD& value) {
  HKEY key;
  if (RegOpenKeyA(HKEY_CURRENT_USER, kSettingsKey, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = sizeof value;
  LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && type == REG_DWORD && size == 4;
}

// Asks for the size first, then for the data. `size` keeps the stored byte count, terminator
// included if one was stored, so tests can check it along with the type.
bool GetRunValue(std::wstring& data, DWORD& type, DWORD& size) {
  HKEY key;
  if (RegOpenKeyW(HKEY_CURRENT_USER, kRunKey, &key) != ERROR_SUCCESS) return false;
  size = 0;
  LONG rc = RegQueryValueExW(key, kRunValueName, nullptr, &type, nullptr, &size);
  if (rc == ERROR_SUCCESS) {
    // The size is in bytes: 8 bytes give 4 characters plus one extra zero, which ends the text
    // even if it was stored without a terminator.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = size;
    rc = RegQueryValueExW(key, kRunValueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &got);
    data.assign(buffer.data());
  }
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

void SetRunValue(const std::wstring& data) {
  HKEY key;
  if (RegCreateKeyW(HKEY_CURRENT_USER, kRunKey, &key) != ERROR_SUCCESS) return;
  // The registry wants bytes with the terminator counted: L"abc" is written as (3 + 1) * 2 = 8.
  RegSetValueExW(key, kRunValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                 static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

namespace {

// Connects to the local scheduler as the current user, which is what four empty variants mean, and
// returns an empty pointer if a step fails. COM must already be initialized on the thread; the
// service goes to the caller's variable.
UniqueCom<ITaskFolder> TestRootFolder(UniqueCom<ITaskService>& service) {
  if (FAILED(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                              reinterpret_cast<void**>(static_cast<ITaskService**>(service.Out())))))
    return {};
  VARIANT empty;
  VariantInit(&empty);
  if (FAILED(service.Get()->Connect(empty, empty, empty, empty))) return {};
  UniqueCom<ITaskFolder> folder;
  UniqueBstr root(SysAllocString(L"\\"));
  if (FAILED(service.Get()->GetFolder(root.Get(), folder.Out()))) return {};
  return folder;
}

// Takes over the string and frees it after copying; a null BSTR becomes an empty string.
std::wstring Take(BSTR text) {
  UniqueBstr owner(text);
  return text ? std::wstring(text) : std::wstring();
}

}  // namespace

bool TaskSchedulerServes() {
  // Declared before the interface pointers so that it is destroyed after them: they must be
  // released while COM is still initialized.
  ComScope com;
  UniqueCom<ITaskService> service;
  return static_cast<bool>(TestRootFolder(service));
}

namespace {

// The text of the first <tag>...</tag> after `from`; "<none>" when missing.
std::wstring Element(const std::wstring& xml, const std::wstring& tag, std::size_t from = 0) {
  // A plain text search that finds tags without attributes. In "<Command>a.exe</Command>" the
  // opening tag has 9 characters and the closing one starts at 14, so 14 - 0 - 9 = 5 characters
  // are returned.
  const std::wstring open = L"<" + tag + L">", close = L"</" + tag + L">";
  const std::size_t start = xml.find(open, from);
  if (start == std::wstring::npos) return L"<none>";
  const std::size_t end = xml.find(close, start);
  if (end == std::wstring::npos) return L"<none>";
  return xml.substr(start + open.size(), end - start - open.size());
}

}  // namespace

// A failure before the task is found leaves `exists` false; if just its XML cannot be read,
// `exists` is true and the other fields keep their defaults.
StoredTask ReadAutorunTask() {
  StoredTask stored;
  ComScope com;
  UniqueCom<ITaskService> service;
  UniqueCom<ITaskFolder> folder = TestRootFolder(service);
  if (!folder) return stored;
  UniqueBstr name(SysAllocString(AutorunTaskName().c_str()));
  UniqueCom<IRegisteredTask> task;
  if (FAILED(folder.Get()->GetTask(name.Get(), task.Out()))) return stored;
  stored.exists = true;
  BSTR text = nullptr;
  if (FAILED(task.Get()->get_Xml(&text))) return stored;
  const std::wstring xml = Take(text);
  stored.command = Element(xml, L"Command");
  const std::size_t trigger = xml.find(L"<LogonTrigger>");
  stored.triggerUser = trigger == std::wstring::npos ? L"<none>" : Element(xml, L"UserId", trigger);
  stored.runLevel = Element(xml, L"RunLevel");
  stored.timeLimit = Element(xml, L"ExecutionTimeLimit");
  return stored;
}

void DeleteAutorunTask() {
  ComScope com;
  UniqueCom<ITaskService> service;
  UniqueCom<ITaskFolder> folder = TestRootFolder(service);
  if (!folder) return;
  UniqueBstr name(SysAllocString(AutorunTaskName().c_str()));
  // The result is ignored, so calling this with no task registered does no harm.
  folder.Get()->DeleteTask(name.Get(), 0);
}
