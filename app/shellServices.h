// What the shell calls outside itself: the packet filter, the popup and the
// few platform calls whose effects the tests watch. Each part's binding fills
// its table by field name; WinMain binds the real ones, a test its own.
#pragma once

#include <cstdint>

#include "app/systemCheck.h"
#include "filter/packetFilter.h"
#include "platform/messageBox.h"  // ShowMessageBox, the one way to show a box
#include "platform/win32.h"
#include "traffic/countCheck.h"
#include "traffic/dayBytes.h"
#include "traffic/ipv6Watch.h"
#include "usage/paidBreakdown.h"

#include <shellapi.h>

class StatPopup;

struct FilterServices {
  bool (*initPacketFilter)() = nullptr;
  void (*shutdownPacketFilter)() = nullptr;
  bool (*setupFilter)(HWND mainWindow) = nullptr;
  // The set-up with the range files read on the loader's thread
  // (StartFilter); without it the shell sets up with setupFilter, and
  // nothing loads.
  bool (*startFilter)(HWND mainWindow) = nullptr;
  void (*reloadRanges)(HWND mainWindow) = nullptr;
  RangesLoaded (*finishRangeLoad)(HWND mainWindow) = nullptr;
  bool (*rangesLoading)() = nullptr;
  unsigned (*rangesReadSoFar)() = nullptr;
  void (*endForBadRangeFile)(const RangesLoaded& loaded) = nullptr;
  bool (*switchInternet)(HWND mainWindow, bool open) = nullptr;  // whether open now
  bool (*isFilterBound)() = nullptr;
  ServiceTurn (*followFilterService)(HWND mainWindow, ServiceNews news, bool internetOpen) = nullptr;
  // Whether the filter's service has the filter away; without it, never.
  bool (*filterWaitsForService)() = nullptr;
  // The session's received bytes, paid and free, as the listener counts them:
  // the one way the program reads them.
  DayBytes (*readTraffic)() = nullptr;
  // Asks for WM_PAIDTRAFFIC on the next paid bytes; false when paid bytes
  // came in since the counter read `lookedPaid` (the caller goes on looking).
  // Without it the usage look runs every second.
  bool (*sleepUntilPaidTraffic)(HWND mainWindow, std::uint64_t lookedPaid) = nullptr;
  // The datagrams the listener counted this session, paid and free.
  std::uint64_t (*readCountedDatagrams)() = nullptr;
  // The unicast receive counter of the interface the filter follows; false
  // when there is none or it cannot be read. Without it nothing is checked.
  bool (*readInterfaceUnicast)(InterfaceUnicast* reading) = nullptr;
  // The IPv6 watch's reading; false when no interface is followed. Without
  // it nothing is watched.
  bool (*readIpv6)(Ipv6Reading* reading) = nullptr;
  // Lets inbound packets reach the receive-all sockets past the system's
  // firewall while the program runs: 0 when done or nothing to do, else the
  // platform's code.
  DWORD (*permitReceiveAll)() = nullptr;
  // The system check's probes (app/systemCheck.h): what the filter's state
  // tells, on the user-interface thread, then on the check's own thread what
  // the platform answers, `secondsLeft` told through the sampling.
  void (*prepareSystemCheck)(SystemCheckAnswers* answers, bool fromTray) = nullptr;
  void (*probeSystem)(SystemCheckAnswers* answers, unsigned sampleSeconds, void (*secondsLeft)(unsigned)) = nullptr;
  // Where the listener's paid bytes came from; without it nothing is broken down.
  PaidSourcesFeed paidSources;
};

struct PopupServices {
  StatPopup* (*createPopup)(StatPopup** ownerSlot) = nullptr;  // nullptr on failure
  void (*keepPopupAlive)(StatPopup* popup) = nullptr;
  void (*showPopupNow)(StatPopup* popup) = nullptr;
  void (*dropHiddenPopup)(StatPopup* popup) = nullptr;  // a shown one stays
  void (*refreshPopup)(StatPopup* popup) = nullptr;     // after the counters were booked
};

struct ShellServices {
  FilterServices filter;
  PopupServices popup;
  BOOL (*notifyIcon)(DWORD message, NOTIFYICONDATAW* data) = nullptr;

  // The system's notifyIcon, nothing else bound: the table until the
  // program binds its own at start-up (Seam<ShellServices>::Bind) or a test
  // installs fakes (ScopedSeam<ShellServices>).
  static const ShellServices& System();
};

// Fills notifyIcon with the system's own; the others stay as given.
ShellServices WithSystemCalls(ShellServices services);

inline const ShellServices& Services() { return Seam<ShellServices>::Current(); }
