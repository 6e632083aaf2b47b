// Ids of tray.rc (the tray's context menu), included by the script and the code.
// Macros, because the resource compiler reads this file too.
#pragma once

#define TRAY_MENU_NAME "traymenu"

#define IDM_INTERNET 100
#define IDM_EXIT 102
#define IDM_AUTORUN 201
#define IDM_BUDGET 202
#define IDM_HISTORY 203
#define IDM_CHECK 204
#define IDM_RELOAD_RANGES 205
#define IDM_OPEN_1 301
#define IDM_OPEN_5 305
#define IDM_OPEN_15 315
#define IDM_OPEN_30 330
