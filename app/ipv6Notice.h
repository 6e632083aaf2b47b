// The IPv6 watch in the running program (traffic/ipv6Watch.h): a reading on
// every minute tick. It reads only: the shell's controller shows what it
// found. User-interface thread only.
#pragma once

// At the shell's start: earlier readings are forgotten.
void StartIpv6Notice();
// Whenever the filter closes the Internet, if only for a moment: what it
// drops meanwhile the system's statistics count and the listener never sees.
void Ipv6NoticeInternetClosed();
// The minute tick, with the Internet open now or not: true when the user is
// to be told that IPv6 goes uncounted.
bool Ipv6NoticeMinute(bool internetOpen);
