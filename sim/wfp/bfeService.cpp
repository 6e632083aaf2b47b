// lumvex-bfe.exe: the simulated Base Filtering Engine as a real service of the
// Wine prefix, named BFE. The service control manager starts and stops it
// (`lumvex-sim service running|stopped` asks it to); its start lets WFP
// sessions open again and its stop takes every session and filter of the
// model with it, as the platform's engine does. So a program hears of the
// engine only as on Windows: through the service control manager, and by
// its calls on a lost session failing.
#include "platform/win32.h"
#include "sim/model/simState.h"
#include "sim/model/wfpState.h"

namespace {

wchar_t g_name[] = L"BFE";
SERVICE_STATUS_HANDLE g_status = nullptr;
HANDLE g_stop = nullptr;

void Report(DWORD state, DWORD waitHint = 0) {
  SERVICE_STATUS s{};
  s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  s.dwCurrentState = state;
  s.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  s.dwWaitHint = waitHint;
  static DWORD checkPoint = 0;
  s.dwCheckPoint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : ++checkPoint;
  SetServiceStatus(g_status, &s);
}

DWORD WINAPI Control(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      Report(SERVICE_STOP_PENDING, 5000);
      SetEvent(g_stop);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
    default: return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
  g_status = RegisterServiceCtrlHandlerExW(g_name, Control, nullptr);
  if (!g_status) return;
  Report(SERVICE_START_PENDING, 5000);
  g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD r = g_stop ? sim::wfp::SetEngineRunning(true) : GetLastError();
  if (r != NO_ERROR) {
    sim::AppendLog("bfe start failed result=" + std::to_string(r));
    Report(SERVICE_STOPPED);
    return;
  }
  Report(SERVICE_RUNNING);
  WaitForSingleObject(g_stop, INFINITE);
  sim::wfp::SetEngineRunning(false);
  Report(SERVICE_STOPPED);
}

}  // namespace

int main() {
  SERVICE_TABLE_ENTRYW table[] = {{g_name, ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
