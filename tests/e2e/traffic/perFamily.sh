#!/usr/bin/env bash
# Each address family on its own best interface, through the real program
# as Windows 10/11 answers (the WFP form): IPv6 routed by another interface
# than IPv4 is filtered there packet by packet (lumvex-sim decide), closed
# by its ranges and open wholly, and counted there; IPv4 keeps its filter
# and its socket on its own interface while IPv6 moves; and an IPv6 route
# without any IPv4 one is filtered, counted and shown as bound in the tray.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/e2e-lib"
source "$here/trafficLib.sh"
e2e_setup perFamily
e2e_sim mode win10 >/dev/null
e2e_install
dir=$WINEPREFIX/drive_c/lumvex
sed -i 's|</RANGES>|  <NET addr="2001:db8:10::" mask="48" free="1"/>\r\n</RANGES>|' "$dir/usr.xml"

local4=10.0.2.15 local6=2001:db8:5::15
# Both directions of a remote to a local address on interface INDEX: "pass pass", "drop drop"...
both() { echo "$(e2e_sim decide in "$1" "$2" "$3") $(e2e_sim decide out "$2" "$1" "$3")"; }
outside4=203.0.113.150  # in no range of the sample files
# The table: IPv6 outside every range and from the free range on IPv6's
# interface INDEX, IPv6 on IPv4's interface 2, IPv4 outside on 2 and on INDEX.
table() {
  local i=$1
  echo "$(both 3fff::9 $local6 "$i") | $(both 2001:db8:10::5 $local6 "$i") | $(both 3fff::9 2001:db8:2::15 2)" \
    "| $(both $outside4 $local4 2) | $(both $outside4 $local4 "$i")"
}
# Waits until IPv6 from outside gets WANT on interface INDEX, then prints the table.
table_when() {
  local want=$1 index=$2 i
  for i in $(seq 1 25); do
    [ "$(e2e_sim decide in 3fff::9 $local6 "$index")" = "$want" ] && break
    sleep 0.2
  done
  table "$index"
}
closed="drop drop | pass pass | pass pass | drop drop | pass pass"
open="pass pass | pass pass | pass pass | pass pass | pass pass"

# IPv4's interface 2 has a link-local IPv6 address alone, no IPv6 route;
# IPv6's route goes by interface 5.
e2e_route 2 $local4 fe80::15 ipv6 5 $local6 fe80::55
e2e_check "the simulated routes" "$(e2e_sim_value route) $(e2e_sim_value route6)" "2 5"
e2e_check "decide takes each family's own interface" \
  "$(e2e_sim decide in 3fff::9 $local6) $(e2e_sim decide in $outside4 $local4)" "pass pass"
e2e_desktop
e2e_start
e2e_wait_window
e2e_check "closed: IPv6 filtered on its interface by its ranges, IPv4 on its own" "$(table_when drop 5)" "$closed"
e2e_check "the lookup without an interface names IPv6's" "$(e2e_sim decide in 3fff::9 $local6)" drop
e2e_check "a receiver per family, each on its family's interface" \
  "$(traffic_wait_receiver "$local4 fe80::55")" "$local4 fe80::55"
e2e_check "icon 1: bound, closed" "$(e2e_tray_icon 1)" 1
fed=$(traffic_feed --from 2001:db8:10::5 --size 1400 --count 20)
e2e_check "an IPv6 feed reaches the IPv6 socket on interface 5" "$fed" "sent=20 bytes=28000 receivers=1"
e2e_check "closed: IPv6 of the free range counted as free" "$(traffic_wait_saved 0 28000)" "paid=0 free=28000"

e2e_menu_choose 0
e2e_check "open: everything passes" "$(table_when pass 5)" "$open"
e2e_check "icon 2: bound, open" "$(e2e_tray_icon 2)" 2
traffic_feed --from 3fff::9 --size 1000 --count 30 >/dev/null
traffic_feed --from 203.0.113.5 --size 500 --count 10 >/dev/null
traffic_feed --from 3fff::9 --to 2001:db8:2::15 --size 700 --count 10 >/dev/null  # not IPv6's interface's
e2e_check "open: paid IPv6 on interface 5 and IPv4 on 2, each counted once" \
  "$(traffic_wait_saved 35000 28000)" "paid=35000 free=28000"
e2e_menu_choose 0
e2e_check "closed again" "$(table_when drop 5)" "$closed"

# IPv6 moves to interface 7: its filter and socket follow; IPv4's filter and
# socket on interface 2 are not touched.
log_lines=$(e2e_sim log | wc -l)
e2e_route 2 $local4 fe80::15 ipv6 7 2001:db8:7::15 fe80::77
local6=2001:db8:7::15
e2e_check "IPv6's receiver on interface 7, IPv4's kept" \
  "$(traffic_wait_receiver "$local4 fe80::77")" "$local4 fe80::77"
e2e_check "closed: IPv6 filtered on 7" "$(table_when drop 7)" "$closed"
e2e_check "IPv6's old interface is free" "$(e2e_sim decide in 3fff::9 2001:db8:5::15 5)" pass
changes=$(e2e_sim log | tail -n +$((log_lines + 1)))
e2e_check "the IPv4 socket stays" "$(grep -c "^rcvall close address=$local4 \|^rcvall socket " <<<"$changes")" 0
e2e_check "icon 1 still" "$(e2e_tray_icon 1)" 1
traffic_feed --from 2001:db8:10::5 --size 900 --count 10 >/dev/null
e2e_check "closed: the free range's IPv6 counted on 7" "$(traffic_wait_saved 35000 37000)" "paid=35000 free=37000"

# IPv4's route goes, IPv6's stays: IPv6 is still filtered and counted, and the
# icon says bound.
e2e_route none ipv6 7 $local6 fe80::77
e2e_check "IPv6's receiver alone" "$(traffic_wait_receiver fe80::77)" fe80::77
e2e_check "IPv6 only: icon 1, bound" "$(e2e_tray_icon 1)" 1
e2e_check "IPv6 only: closed by the ranges" \
  "$(both 3fff::9 $local6 7) | $(both 2001:db8:10::5 $local6 7)" "drop drop | pass pass"
traffic_feed --from 2001:db8:10::5 --size 800 --count 10 >/dev/null
e2e_check "IPv6 only: counted" "$(traffic_wait_saved 35000 45000)" "paid=35000 free=45000"
e2e_menu_choose 0
e2e_check "IPv6 only: open" "$(both 3fff::9 $local6 7)" "pass pass"
e2e_check "IPv6 only: icon 2" "$(e2e_tray_icon 2)" 2
traffic_feed --from 3fff::9 --size 600 --count 10 >/dev/null
e2e_check "IPv6 only: paid counted while open" "$(traffic_wait_saved 41000 45000)" "paid=41000 free=45000"
e2e_route none
e2e_check "no route at all: icon 3, bound to nothing" "$(e2e_tray_icon 3)" 3

e2e_probe post "$E2E_CLASS" "$E2E_TITLE" WM_CLOSE >/dev/null
e2e_box_text 10 >/dev/null && e2e_box_press IDYES
e2e_wait_exit 20
e2e_check "stopped: exit code 0" "$E2E_RC" 0
e2e_check "stopped: every socket closed" "$(traffic_wait_receiver none 5)" none
e2e_done
