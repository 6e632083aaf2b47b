// The unicast receive counter of the interface the route monitor follows
// (CurrentInterfaceIndex; with IPv6's, where that is another, added), from IP Helper: GetIfEntry2's 64-bit InUcastPkts
// from Vista on, else GetIfEntry's 32-bit dwInUcastPkts (Windows XP), both
// bound by name at run time from the library the routing functions come
// from. Between InitPacketFilter and ShutdownPacketFilter; user-interface
// thread.
#pragma once

#include "platform/winTypes.h"
#include "traffic/countCheck.h"

// False when no interface is followed or neither function can read it.
bool ReadInterfaceUnicast(InterfaceUnicast* reading);
// The same for the interface of that index, followed or not.
bool ReadInterfaceUnicastOf(DWORD index, InterfaceUnicast* reading);
