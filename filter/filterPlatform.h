// The operating-system calls of the filter besides the IpHelperApi table:
// loading the library, Windows Sockets, the raw receive-all socket, and the
// two ways the route monitor reaches the user. The build picks the real set;
// tests replace it with fakes before InitPacketFilter.
#pragma once

#include "filter/ipHelperTypes.h"
#include "platform/sockets.h"

struct IpHelperTable;

struct FilterPlatform {
  HMODULE (*loadIpHelper)();  // null when the library cannot be loaded
  void* (*findExport)(HMODULE module, const char* name);
  void (*freeLibrary)(HMODULE module);
  bool (*startSockets)();  // Windows Sockets 2.2; true when started
  void (*cleanupSockets)();
  // A raw IPv4 socket bound to `address` and switched to receive-all;
  // kNoSocket (and nothing left open) when any of the three steps fails.
  Socket (*openReceiveAll)(const sockaddr_in& address);
  int (*closeSocket)(Socket s);  // 0 when closed
  void (*postStateChanged)(HWND mainWindow);
  void (*showCloseSocketError)();  // blocks its thread until dismissed
  // Tells the main window that traffic cannot be counted (it says so).
  void (*postTrafficUncounted)(HWND mainWindow);
  // The filter over the Windows Filtering Platform, where the legacy one is
  // not there or not usable: fills the seven filter-interface functions of
  // the table with it. False when that form is not there either.
  bool (*useWfpForm)(IpHelperTable& table);
  void (*releaseWfpForm)();  // after the last filter-interface call
  // The set-up could not make the filter: one message box with the text.
  void (*showFilterError)(const char* text);
};

// The build's own set unless a test replaced it. Written only while no thread
// of the filter runs.
extern FilterPlatform CurrentFilterPlatform;
const FilterPlatform& SystemFilterPlatform();

// Owners that release through the current set, so fakes see every release.
struct CloseListenerSocketPolicy {
  using Handle = Socket;
  static Handle None() { return kNoSocket; }
  static int Close(Handle s) { return CurrentFilterPlatform.closeSocket(s); }
};
using ListenerSocket = UniqueHandle<CloseListenerSocketPolicy>;  // TryClose reports a failed close

struct FreeIpHelperPolicy {
  using Handle = HMODULE;
  static Handle None() { return nullptr; }
  static void Close(Handle module) { CurrentFilterPlatform.freeLibrary(module); }
};
using IpHelperModule = UniqueHandle<FreeIpHelperPolicy>;
