#!/usr/bin/env bash
# Address churn costs nothing: with two IPv4 addresses on the interface,
# datagrams to either count; while traffic flows, the temporary IPv6 address
# rotates again and again, and neither socket is closed or made again, so
# the totals are what was fed, to the byte. The Internet is open: its paid
# sources are listed nowhere.
#
#   addressChurn.sh [DELIVERY PROTOCOL]   the stand-in's IPv6 modes (lumvex-sim rcvall6)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/e2e-lib"
source "$here/trafficLib.sh"
delivery=${1:-header} protocol=${2:-ipv6}
e2e_setup "addressChurn-$delivery-$protocol"
e2e_sim mode win10 >/dev/null
e2e_sim rcvall6 "$delivery" "$protocol"
e2e_install

stable=2001:db8:2::15
e2e_route 2 10.0.2.15 10.0.2.25 $stable 2001:db8:2:0:5d2c:11a:3b:1/temporary fe80::15
e2e_check "the temporary address is one" "$(e2e_sim log | grep -c '^route 2 .*2001:db8:2:0:5d2c:11a:3b:1/temporary')" 1
e2e_desktop
e2e_start
e2e_wait_window
e2e_check "the sockets at the first IPv4 and the link-local address" \
  "$(traffic_wait_receiver '10.0.2.15 fe80::15')" "10.0.2.15 fe80::15"
traffic_open
e2e_check "opened" "$(e2e_tray_icon 2)" 2

bytes() { sed -n 's/.*bytes=\([0-9]*\).*/\1/p' <<<"$1"; }
traffic_feed --from 203.0.113.5 --size 1000 --count 20 >/dev/null
traffic_feed --from 203.0.113.5 --to 10.0.2.25 --size 700 --count 20 >/dev/null
traffic_feed --from 203.0.113.5 --to 10.0.2.99 --size 900 --count 20 >/dev/null  # another host's
paid=$((20000 + 14000))
e2e_check "both IPv4 addresses count, another host's not" "$(traffic_wait_saved $paid 0)" "paid=$paid free=0"

# Feeds of both families while the temporary address rotates.
log_lines=$(e2e_sim log | wc -l)
feeds=$LUMVEX_WINE_HOME/feeds
mkdir -p "$feeds"
traffic_feed --from 2001:db8:bad::9 --size 1200 --rate 48000 --seconds 6 >"$feeds/v6" &
v6=$!
traffic_feed --from 203.0.113.5 --to 10.0.2.25 --size 800 --rate 32000 --seconds 6 >"$feeds/v4" &
v4=$!
for n in 2 3 4 5 6; do
  sleep 1
  e2e_route 2 10.0.2.15 10.0.2.25 $stable 2001:db8:2:0:5d2c:11a:3b:$n/temporary fe80::15
done
wait $v6 $v4
echo "fed during the rotation: v6 $(cat "$feeds/v6"), v4 $(cat "$feeds/v4")"
changes=$(e2e_sim log | tail -n +$((log_lines + 1)))
e2e_check "five rotations" "$(grep -c '^route 2 ' <<<"$changes")" 5
e2e_check "no socket closed or made meanwhile" "$(grep -c '^rcvall close\|^rcvall socket' <<<"$changes")" 0
e2e_check "the same receivers" "$(traffic_receivers)" "10.0.2.15 fe80::15"
# The newest temporary address counts, the ones before it no more.
traffic_feed --from 2001:db8:bad::9 --to 2001:db8:2:0:5d2c:11a:3b:6 --size 500 --count 10 >/dev/null
[ "$delivery" = no-header-no-recvmsg ] && gone=3000 || gone=0  # no destination known: counted
traffic_feed --from 2001:db8:bad::9 --to 2001:db8:2:0:5d2c:11a:3b:1 --size 300 --count 10 >/dev/null
paid=$((paid + $(bytes "$(cat "$feeds/v6")") + $(bytes "$(cat "$feeds/v4")") + 5000 + gone))
e2e_check "every byte fed during the rotation counted" "$(traffic_wait_saved $paid 0)" "paid=$paid free=0"

e2e_probe post "$E2E_CLASS" "$E2E_TITLE" WM_CLOSE >/dev/null
e2e_box_text 10 >/dev/null && e2e_box_press IDYES
e2e_wait_exit 20
e2e_check "stopped: exit code 0" "$E2E_RC" 0
e2e_done
