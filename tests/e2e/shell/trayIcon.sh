#!/usr/bin/env bash
# The tray icon follows the route: without one it is 3 whatever the Internet
# setting; with one it is 1 (closed) or 2 (open). It comes back after the
# notification area has forgotten it (Explorer restarted).
source "$(dirname "$0")/../../../scripts/e2e-lib"
e2e_setup trayIcon
e2e_install
e2e_route none
e2e_desktop
e2e_start
e2e_wait_window

e2e_check "no route at start: unbound" "$(e2e_sim_wait interfaces 1; e2e_sim state | sed -n 's/^interface=[0-9]* bound=\([^ ]*\).*/\1/p')" "1
none"
e2e_check "no route at start: icon 3" "$(e2e_tray_icon 3)" 3
e2e_route 2 10.0.2.15
e2e_check "a route comes up: icon 1" "$(e2e_tray_icon 1)" 1
e2e_check "a route comes up: bound to it" "$(e2e_sim state | sed -n 's/^interface=[0-9]* bound=\([^ ]*\).*/\1/p')" 2
e2e_menu_choose 0
e2e_check "Интернет: icon 2" "$(e2e_tray_icon 2)" 2
e2e_route none
e2e_check "the route goes while open: icon 3" "$(e2e_tray_icon 3)" 3
e2e_check "the route goes while open: pass-all pair stays on the interface" "$(e2e_sim_value passall)" 1
e2e_route 3 192.168.7.20
e2e_check "another route: icon 2" "$(e2e_tray_icon 2)" 2
e2e_check "another route: bound to it" "$(e2e_sim state | sed -n 's/^interface=[0-9]* bound=\([^ ]*\).*/\1/p')" 3

e2e_probe tray-forget "$E2E_CLASS" "$E2E_TITLE" 139 >/dev/null
e2e_check "Explorer restarted: the icon is forgotten" "$(e2e_tray_icon none 3)" none
e2e_probe post "$E2E_CLASS" "$E2E_TITLE" reg:TaskbarCreated >/dev/null
e2e_check "TaskbarCreated: the icon is back, showing the state" "$(e2e_tray_icon 2)" 2
e2e_done
