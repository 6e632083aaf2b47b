// Inbound packets for the receive-all sockets past the system's firewall.
// From Vista on the firewall is a part of the Windows Filtering Platform and
// decides at the ALE receive/accept layer whether an inbound packet reaches a
// program's socket; a raw socket's packets are authorised there as UDP ones
// are, so without the program being allowed they never reach its receive-all
// socket and the counts stay at 0. The program allows itself: a hard permit
// (one that blocks in other sublayers cannot override) for its own
// application id's raw endpoints (FWP_CONDITION_FLAG_IS_RAW_ENDPOINT, all
// set), which its receive-all sockets are and no other socket of it is, at
// FWPM_LAYER_ALE_AUTH_RECV_ACCEPT_V4 and _V6, in a sublayer
// of the highest weight, in a dynamic session of its own. The system removes
// the session's objects when it closes or the program ends, even by a crash,
// so no rule is left for the user to remove. Windows 2000, XP and 2003 have
// no such platform, and nothing to do. Portable over the filter's library
// table, like the WFP form; user-interface thread.
#pragma once

#include "platform/winTypes.h"

// Opens the session with its permits once (a later call does nothing); 0
// when they stand or the system has no platform for them, else the
// platform's code, with nothing left behind.
DWORD PermitReceiveAllThroughFirewall(const wchar_t* programPath);
// Closes the session, its permits with it, and frees the library.
void ClosePermitSession();
