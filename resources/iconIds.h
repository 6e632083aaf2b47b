// Ids of icons.rc, included by the script and the code. The program file's own
// icon has the lowest id, so Explorer shows it; the others are the tray's states.
#pragma once

#define IDI_PROGRAM 0
#define IDI_FILTER_ACTIVE 1
#define IDI_INTERNET_OPEN 2
#define IDI_NOT_BOUND 3
