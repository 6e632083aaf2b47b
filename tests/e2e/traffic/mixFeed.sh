#!/usr/bin/env bash
# The steady feed of `make run` follows the filter as a network does, here as
# Windows 10/11 filters: while the Internet is closed the paid traffic from
# the Internet at large does not come in and only the provider's free
# traffic is counted; opened, paid traffic is counted too; closed again, it
# stops. The interface is dual-stack, so the feed reaches both sockets.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/e2e-lib"
source "$here/trafficLib.sh"
e2e_setup mixFeed
e2e_sim mode win10 >/dev/null
e2e_install
e2e_route 2 10.0.2.15 2001:db8:2::15 fe80::15
e2e_desktop
e2e_start
e2e_wait_window
traffic_wait_receiver '10.0.2.15 2001:db8:2::15' >/dev/null
feed_pid=
stop_feed() { [ -n "$feed_pid" ] && kill "$feed_pid" 2>/dev/null; feed_pid=; }
trap 'stop_feed; e2e_stop' EXIT
(cd "$LUMVEX_WINE_HOME" && exec wine lumvex-sim traffic mix 30000 60000 </dev/null >mix.out 2>&1) &
feed_pid=$!

value() { sed "s/.*$1=\([0-9]*\).*/\1/" <<<"$2"; }
grows() {  # KEY SECONDS: the saved KEY grows over that time; prints "grows" or "stays"
  local a b
  a=$(value "$1" "$(traffic_saved)")
  sleep "$2"
  b=$(value "$1" "$(traffic_saved)")
  [ "$b" -gt "$a" ] && echo grows || echo stays
}
e2e_check "closed: free traffic counted" "$(grows free 3)" grows
e2e_check "closed: no paid traffic comes in" "$(traffic_saved | sed 's/ free=.*//')" "paid=0"
e2e_menu_choose 0
e2e_check "opened" "$(e2e_tray_icon 2)" 2
e2e_check "open: paid traffic counted" "$(grows paid 3)" grows
e2e_check "open: free traffic counted" "$(grows free 2)" grows
e2e_menu_choose 0
e2e_check "closed again" "$(e2e_tray_icon 1)" 1
sleep 1  # datagrams sent before the close may still be counted
e2e_check "closed again: paid traffic stops" "$(grows paid 3)" stays
e2e_check "closed again: free traffic goes on" "$(grows free 2)" grows
stop_feed
e2e_probe post "$E2E_CLASS" "$E2E_TITLE" WM_CLOSE >/dev/null
e2e_box_text 10 >/dev/null && e2e_box_press IDYES
e2e_wait_exit 20
e2e_check "stopped: exit code 0" "$E2E_RC" 0
e2e_done
