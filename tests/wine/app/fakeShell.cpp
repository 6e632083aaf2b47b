#include "fakeShell.h"

#include <vector>

#include "app/settingsCodec.h"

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

}  // namespace

ShellServices FakeServices() {
  ShellServices s;
  s.initPacketFilter = [] {
    Recorder().calls.push_back("init");
    return Recorder().initResult;
  };
  s.shutdownPacketFilter = [] { Recorder().calls.push_back("shutdown"); };
  s.setupFilter = [](HWND window) {
    ShellRecorder& r = Recorder();
    r.calls.push_back("setup");
    char directory[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, directory);
    r.directoryAtSetup = directory;
    if (r.onSetup) r.onSetup(window);
    return true;
  };
  s.switchInternet = [](HWND, bool open) {
    Recorder().calls.push_back(open ? "switch:1" : "switch:0");
    return open;
  };
  s.isFilterBound = [] { return Recorder().bound; };
  s.readTraffic = [] { return Recorder().traffic; };
  s.createPopup = [](StatPopup** slot) {
    ShellRecorder& r = Recorder();
    r.calls.push_back("popup:create");
    ++r.popupsCreated;
    r.popupSlot = slot;
    return r.popupToCreate;
  };
  s.keepPopupAlive = [](StatPopup*) { ++Recorder().keepAlives; };
  s.showPopupNow = [](StatPopup*) { ++Recorder().showNows; };
  s.notifyIcon = [](DWORD message, NOTIFYICONDATAA* data) -> BOOL {
    ShellRecorder& r = Recorder();
    r.calls.push_back(NotifyName(message));
    r.notifyMessages.push_back(message);
    r.notified.push_back(*data);
    return TRUE;
  };
  s.messageBox = [](HWND, const char* text, const char* caption, UINT type) {
    ShellRecorder& r = Recorder();
    r.calls.push_back("box");
    r.boxTexts.push_back(text);
    r.boxCaptions.push_back(caption);
    r.boxTypes.push_back(type);
    if (r.onBox) r.onBox();
    return r.boxAnswer;
  };
  return s;
}

void InstallFakeServices() {
  Recorder() = ShellRecorder{};
  SetShellServices(FakeServices());
}

void DeleteSettingsKey() {
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Lumvex\\Traffic");  // a key with subkeys is not deleted
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Lumvex");
}

void SetSettingsDword(const char* name, DWORD value) {
  HKEY key;
  if (RegCreateKeyA(HKEY_CURRENT_USER, kSettingsKey, &key) != ERROR_SUCCESS) return;
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

bool GetSettingsDword(const char* name, DWORD& value) {
  HKEY key;
  if (RegOpenKeyA(HKEY_CURRENT_USER, kSettingsKey, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = sizeof value;
  LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && type == REG_DWORD && size == 4;
}

bool GetRunValue(std::string& data, DWORD& type, DWORD& size) {
  HKEY key;
  if (RegOpenKeyA(HKEY_CURRENT_USER, kRunKey, &key) != ERROR_SUCCESS) return false;
  size = 0;
  LONG rc = RegQueryValueExA(key, kRunValueName, nullptr, &type, nullptr, &size);
  if (rc == ERROR_SUCCESS) {
    std::vector<char> buffer(size + 1, '\0');
    DWORD got = size;
    rc = RegQueryValueExA(key, kRunValueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &got);
    data.assign(buffer.data());
  }
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

void SetRunValue(const std::string& data) {
  HKEY key;
  if (RegCreateKeyA(HKEY_CURRENT_USER, kRunKey, &key) != ERROR_SUCCESS) return;
  RegSetValueExA(key, kRunValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                 static_cast<DWORD>(data.size() + 1));
  RegCloseKey(key);
}
