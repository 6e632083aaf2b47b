// The operating-system calls of the filter besides its forms' and the routing
// functions, one table per concern: loading the system's libraries, Windows
// Sockets with the raw receive-all socket, what the filter tells the main
// window and the user, and the service control manager. The build picks the
// real set; a test installs fakes (ScopedSeam<FilterPlatform>) before
// InitPacketFilter.
#pragma once

#include "filter/packetFilter.h"
#include "filter/stdcall.h"
#include "platform/seam.h"
#include "platform/sockets.h"
#include "platform/uniqueHandle.h"
#include "platform/winTypes.h"

// IP Helper, and fwpuclnt.dll for the WFP form, bound by name at run time.
struct LibraryCalls {
  HMODULE (*load)(const char* name);                // from the system folder only; null when not there
  void* (*find)(HMODULE module, const char* name);  // null when the library lacks it
  void (*unload)(HMODULE module);
};

// The receive buffer asked for each receive-all socket: what arrives while
// the listener waits for the processor, a few milliseconds of a fast link.
inline constexpr int kReceiveAllBuffer = 4 << 20;

struct ReceiveAllSocket {
  Socket s = kNoSocket;
  bool bufferShort = false;  // the system gave it less than kReceiveAllBuffer
  // What the opening learned, for the system check's report: the protocol
  // the socket was made with, the SIO_RCVALL value it took (0 where none),
  // the buffer the system reports (0 where it did not say), and where the
  // last try failed, its step and the Windows Sockets error.
  int protocol = 0;
  unsigned long receiveAllMode = 0;
  int bufferGranted = 0;
  const char* failedStep = nullptr;  // "socket", "bind" or "SIO_RCVALL"
  int error = 0;
};

struct SocketCalls {
  bool (*start)();  // Windows Sockets 2.2; true when started
  void (*cleanup)();
  // A raw socket of the address's family (AF_INET or AF_INET6) with a
  // receive buffer of kReceiveAllBuffer where the system grants it, bound to
  // `address` and switched to receive-all; kNoSocket (and nothing left open)
  // when creating, binding or switching fails.
  ReceiveAllSocket (*openReceiveAll)(const sockaddr* address, int length);
  int (*close)(Socket s);  // 0 when closed
};

struct NoticeCalls {
  void (*postStateChanged)(HWND mainWindow);
  // WM_FILTERSERVICE with news of the filter's service; called on any
  // thread, the platform's own among them.
  void (*postFilterService)(HWND mainWindow, ServiceNews news);
  // Tells the main window that traffic cannot be counted (it says so).
  void (*postTrafficUncounted)(HWND mainWindow);
  // Tells the main window that a receive-all socket got a smaller buffer
  // than asked for, so a burst may be counted short (it says so).
  void (*postReceiveBufferSmall)(HWND mainWindow);
  // WM_RANGESLOADED, from the range loader's thread.
  void (*postRangesLoaded)(HWND mainWindow) = nullptr;
  void (*showCloseSocketError)();  // blocks its thread until dismissed
  // The set-up could not make the filter: one message box with the text.
  void (*showFilterError)(const char* text);
};

// The service control manager, for the service a form's filters live in (the
// Base Filtering Engine, BFE, for WFP's). A handle is the service's, opened
// through the process's one connection to the manager; closing it cancels a
// notification armed on it.
using ServiceHandle = void*;
// SERVICE_STATUS's dwCurrentState values, and the SERVICE_NOTIFY_* bits of
// the same states.
inline constexpr DWORD kServiceStopped = 1;
inline constexpr DWORD kServiceStartPending = 2;
inline constexpr DWORD kServiceStopPending = 3;
inline constexpr DWORD kServiceRunning = 4;
inline constexpr DWORD NotifyBitOf(DWORD state) { return state >= 1 && state <= 7 ? 1u << (state - 1) : 0; }

struct ServiceCalls {
  // OpenServiceW (SERVICE_QUERY_STATUS) through the process's connection to
  // the manager (OpenSCManagerW, connect; made at the first call, then kept);
  // null, with the code in `error`, when either fails. Any thread.
  ServiceHandle (*open)(const wchar_t* name, DWORD* error);
  void (*close)(ServiceHandle service);
  DWORD (*queryState)(ServiceHandle service, DWORD* state);  // QueryServiceStatus; 0 when read
  // NotifyServiceStatusChangeW (Vista on, bound at run time) for the states
  // whose bits `mask` holds: `told` runs once, on the calling thread, as an
  // APC during one of its alertable waits, with the notification's status
  // and the service's state. ERROR_CALL_NOT_IMPLEMENTED where the system has
  // no such function; canNotify says so beforehand.
  bool (*canNotify)();
  DWORD (*notifyChange)(ServiceHandle service, DWORD mask, void (*told)(DWORD status, DWORD state));
  // An alertable wait (WaitForSingleObjectEx): true once `stop` is set;
  // false when APCs ran or the time ran out.
  bool (*waitAlertable)(HANDLE stop, DWORD timeoutMs);
};

struct FilterPlatform {
  LibraryCalls libraries;
  SocketCalls sockets;
  NoticeCalls notices;
  ServiceCalls services;

  static const FilterPlatform& System();  // the build's own set
};

// The set in force: the build's own unless a test installed fakes, which it
// does only while no thread of the filter runs.
inline const FilterPlatform& CurrentFilterPlatform() { return Seam<FilterPlatform>::Current(); }

// Points `slot` at the library's function of that name; false when it lacks it.
// Why bound by name: docs/decisions/run-time-binding.md
template <class Fn>
bool FindFunction(HMODULE module, const char* name, Fn& slot) {
  slot = reinterpret_cast<Fn>(CurrentFilterPlatform().libraries.find(module, name));
  return slot != nullptr;
}

// The tables of a library's functions (XxxFunctions, each field named as the
// function it holds) are bound field by field, the name written once, beside
// the field it fills: LUMVEX_BIND(module, table, GetIpAddrTable) fills
// table.GetIpAddrTable with the export GetIpAddrTable. tests/e2e/dist's
// export check reads the names of these calls.
#define LUMVEX_BIND(module, table, Name) FindFunction(module, #Name, (table).Name)
// The same for a function exported under its stdcall decoration, _Name@bytes;
// the build holds the bytes to the field's arguments.
#define LUMVEX_BIND_STDCALL(module, table, Name, bytes) FindStdcall<bytes>(module, "_" #Name "@" #bytes, (table).Name)

template <unsigned kBytes, class Fn>
bool FindStdcall(HMODULE module, const char* name, Fn& slot) {
#if defined(_WIN32) && !defined(_WIN64)
  static_assert(stdcall::StackBytes(Fn{}) == kBytes, "the decoration does not match the field's arguments");
#endif
  return FindFunction(module, name, slot);
}

// Owners that release through the current set, so fakes see every release.
struct CloseListenerSocketPolicy {
  using Handle = Socket;
  static Handle None() { return kNoSocket; }
  static int Close(Handle s) { return CurrentFilterPlatform().sockets.close(s); }
};
using ListenerSocket = UniqueHandle<CloseListenerSocketPolicy>;  // TryClose reports a failed close

struct UnloadLibraryPolicy {
  using Handle = HMODULE;
  static Handle None() { return nullptr; }
  static void Close(Handle module) { CurrentFilterPlatform().libraries.unload(module); }
};
using LoadedLibrary = UniqueHandle<UnloadLibraryPolicy>;
