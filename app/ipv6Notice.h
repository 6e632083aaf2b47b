// The IPv6 watch in the running program (traffic/ipv6Watch.h): a reading on
// every minute tick. It reads only: the shell's controller shows what it
// found. User-interface thread only.
#pragma once

// At the shell's start: earlier readings are forgotten.
void StartIpv6Notice();
// The minute tick: true when the user is to be told that IPv6 goes uncounted.
bool Ipv6NoticeMinute();
