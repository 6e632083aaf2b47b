#!/usr/bin/env bash
# IPv4 and IPv6 counted by the real program on a dual-stack interface, as
# Windows 10/11 answers: one receive-all socket per family, each with a 4 MB
# buffer at IP level; the amounts, read to the byte from the day's saved
# total, for fed datagrams and for replayed captures (Ethernet with VLAN tags
# and padding, raw IP, the IPv6 link type); new addresses on the same
# interface followed without touching the filter; a stop closes both sockets.
# The Internet is open for the counting: a source no range lists comes in
# only then, the closed filter's drops not reaching the sockets.
# An IPv6 source of a free range counts as free where the range files take
# IPv6 ranges (lumvex-tool, which reads them as the program does, says so).
#
#   dualStack.sh [DELIVERY PROTOCOL]   the stand-in's IPv6 modes (lumvex-sim
#     rcvall6; default header ipv6): the same totals under each. Without
#     WSARecvMsg no destination is known, so IPv6 datagrams to other hosts
#     and to groups count as this host's.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/e2e-lib"
source "$here/trafficLib.sh"
delivery=${1:-header} protocol=${2:-ipv6}
e2e_setup "dualStack-$delivery-$protocol"
e2e_sim mode win10 >/dev/null
e2e_sim rcvall6 "$delivery" "$protocol"
e2e_check "the IPv6 modes" "$(e2e_sim rcvall6)" "delivery=$delivery protocol=$protocol"
[ "$delivery" = no-header-no-recvmsg ] && elsewhere=1 || elsewhere=0
elsewhere6() { [ "$elsewhere" = 1 ] && echo "$1" || echo 0; }  # counted where no destination is known
e2e_install
dir=$WINEPREFIX/drive_c/lumvex
sed -i 's|</RANGES>|  <NET addr="2001:db8:10::" mask="48" free="1"/>\r\n</RANGES>|' "$dir/usr.xml"
if [ "$(e2e_wine "$E2E_BIN/lumvex-tool.exe" classify 'C:\lumvex' 2001:db8:10::5)" = "2001:db8:10::5 free" ]; then
  v6free=1
else
  v6free=0
  echo "the range files take no IPv6 ranges here: IPv6 counts as paid"
  e2e_install  # the sample files as they are
fi
free6() { [ "$v6free" = 1 ] && echo "$1" || echo 0; }   # free IPv6 bytes where its range is listed
paid6() { [ "$v6free" = 1 ] && echo 0 || echo "$1"; }

e2e_route 2 10.0.2.15 2001:db8:2::15 fe80::15
e2e_desktop
e2e_start
e2e_wait_window
e2e_check "a receiver per family, the IPv6 one at the link-local address" \
  "$(traffic_wait_receiver '10.0.2.15 fe80::15')" "10.0.2.15 fe80::15"
log=$(e2e_sim log)
# IPPROTO_IP first; where SIO_RCVALL refuses it, IPPROTO_IPV6.
[ "$protocol" = ipv6 ] && sockets6="0 41 0" || sockets6="0 0"
e2e_check "the IPv6 socket tried with IPPROTO_IP first" \
  "$(sed -n 's/^rcvall socket6 protocol=\([0-9]*\) .*/\1/p;s/^rcvall iplevel address=fe80::15 .*result=0$/0/p' <<<"$log" | tr '\n' ' ' | sed 's/ $//')" \
  "$sockets6"
e2e_check "each socket asks for 4 MB, granted" \
  "$(grep -c '^rcvall buffer size=4194304 result=0$' <<<"$log")" "$(grep -c '^rcvall socket' <<<"$log")"
e2e_check "both switched on at IP level" \
  "$(grep -c '^rcvall iplevel address=10.0.2.15 .*result=0$' <<<"$log") $(grep -c '^rcvall iplevel address=fe80::15 .*result=0$' <<<"$log")" "1 1"

# Closed, the filter keeps IPv6 and IPv4 from unlisted sources from the
# sockets; opened, they come in.
e2e_check "closed: an unlisted IPv6 source dropped before the socket" \
  "$(traffic_feed --from 2001:db8:bad::9 --size 1200 --count 5)" "sent=0 bytes=0 receivers=1 dropped=5"
e2e_check "closed: an unlisted IPv4 source too" \
  "$(traffic_feed --from 198.18.0.7 --size 1200 --count 5)" "sent=0 bytes=0 receivers=1 dropped=5"
traffic_open
e2e_check "opened" "$(e2e_tray_icon 2)" 2

# IPv4 alone first, then IPv6: each family's amounts to the byte.
traffic_feed --from 10.1.2.3 --size 1500 --count 40 >/dev/null
traffic_feed --from 203.0.113.5 --size 1000 --count 30 >/dev/null
traffic_feed --from 10.1.2.3 --to 10.0.2.99 --size 1500 --count 10 >/dev/null  # another host's
e2e_check "IPv4: 30 x 1000 paid, 40 x 1500 free" "$(traffic_wait_saved 30000 60000)" "paid=30000 free=60000"
fed=$(traffic_feed --from 2001:db8:10::5 --size 1400 --count 20)
e2e_check "an IPv6 feed reaches the IPv6 socket alone" "$fed" "sent=20 bytes=28000 receivers=1"
traffic_feed --from 2001:db8:bad::9 --size 1200 --count 25 >/dev/null
traffic_feed --from 2001:db8:bad::9 --to fe80::15 --size 100 --count 10 >/dev/null        # its link-local address
traffic_feed --from 2001:db8:10::5 --to 2001:db8:2::99 --size 1400 --count 10 >/dev/null  # another host's
traffic_feed --from 2001:db8:10::5 --to ff02::1 --size 200 --count 10 >/dev/null          # all nodes
traffic_feed --from 2001:db8:bad::9 --size 39 --count 10 >/dev/null                       # shorter than a header
paid=$((30000 + 25 * 1200 + 10 * 100 + $(paid6 28000) + $(paid6 "$(elsewhere6 16000)")))
free=$((60000 + $(free6 28000) + $(free6 "$(elsewhere6 16000)")))
e2e_check "IPv6 added: 25 x 1200 and 10 x 100 paid, 20 x 1400 from the free range" \
  "$(traffic_wait_saved $paid $free)" "paid=$paid free=$free"

# New addresses on the same interface (a renumbering): a new IPv4 socket at
# the new address; the IPv6 one, at the link-local address that stays, is
# kept. The filter stays bound, so nothing of it is removed or added.
filters_before=$(e2e_sim state | grep -c '^wfpfilter')
log_lines=$(e2e_sim log | wc -l)
e2e_route 2 10.0.2.16 2001:db8:2::16 fe80::15
e2e_check "after the renumbering the IPv4 receiver is at the new address" \
  "$(traffic_wait_receiver '10.0.2.16 fe80::15')" "10.0.2.16 fe80::15"
changes=$(e2e_sim log | tail -n +$((log_lines + 1)))
e2e_check "the IPv6 socket is kept" "$(grep -c '^rcvall close address=fe80::15 \|^rcvall socket6' <<<"$changes")" 0
e2e_check "the filter is neither unbound nor bound again" \
  "$(grep -c '^wfp commit\|^unbind\|^bind' <<<"$changes") $(e2e_sim state | grep -c '^wfpfilter')" "0 $filters_before"
e2e_check "the tray still shows the filter active, the Internet open" "$(e2e_tray_icon 2)" 2
traffic_feed --from 203.0.113.5 --size 500 --count 10 >/dev/null
traffic_feed --from 203.0.113.5 --to 10.0.2.15 --size 700 --count 10 >/dev/null     # the old address
traffic_feed --from 2001:db8:bad::9 --size 600 --count 10 >/dev/null
traffic_feed --from 2001:db8:bad::9 --to 2001:db8:2::15 --size 700 --count 10 >/dev/null  # the old address
traffic_feed --from 2001:db8:10::5 --to fe80::15 --size 800 --count 5 >/dev/null          # kept
paid=$((paid + 5000 + 6000 + $(paid6 4000) + $(elsewhere6 7000))) free=$((free + $(free6 4000)))
e2e_check "renumbered: both families count at the new addresses only" \
  "$(traffic_wait_saved $paid $free)" "paid=$paid free=$free"

# A new IPv6 address alone (a new temporary address, say): both sockets stay.
log_lines=$(e2e_sim log | wc -l)
e2e_route 2 10.0.2.16 2001:db8:2::17 fe80::15
traffic_feed --from 2001:db8:bad::9 --size 300 --count 10 >/dev/null
traffic_feed --from 203.0.113.5 --size 300 --count 10 >/dev/null
traffic_feed --from 2001:db8:bad::9 --to 2001:db8:2::16 --size 400 --count 10 >/dev/null  # gone
changes=$(e2e_sim log | tail -n +$((log_lines + 1)))
e2e_check "a new IPv6 address: no socket closed or made" "$(grep -c '^rcvall close\|^rcvall socket' <<<"$changes")" 0
paid=$((paid + 6000 + $(elsewhere6 4000)))
e2e_check "both count on" "$(traffic_wait_saved $paid $free)" "paid=$paid free=$free"

# Replayed captures, to the interface's present addresses.
caps=$WINEPREFIX/drive_c
totals=$(python3 "$here/dualCapture.py" "$caps" 10.0.2.16 2001:db8:2::17 fe80::15)
echo "crafted captures hold: $totals"
cp "$caps"/ether.pcap "$caps"/raw.pcap "$caps"/ipv6.pcap "$E2E_ARTIFACTS/" 2>/dev/null
get() { sed "s/.*$1=\([0-9]*\).*/\1/" <<<"$totals"; }
for cap in ether raw ipv6; do traffic_feed replay "C:\\$cap.pcap" >"$LUMVEX_WINE_HOME/replay-$cap"; done
e2e_check "replayed: every frame read, the others' skipped" \
  "$(sed -n 's/^skipped=//p' "$LUMVEX_WINE_HOME"/replay-ether "$LUMVEX_WINE_HOME"/replay-raw "$LUMVEX_WINE_HOME"/replay-ipv6 | tr '\n' ' ')" "1 0 0 "
paid=$((paid + $(get paid4) + $(get paid6) + $(paid6 "$(get free6)") + $(elsewhere6 "$(get elsewhere6paid)") +
  $(paid6 "$(elsewhere6 "$(get elsewhere6free)")")))
free=$((free + $(get free4) + $(free6 "$(get free6)") + $(free6 "$(elsewhere6 "$(get elsewhere6free)")")))
e2e_check "replayed: the captures' bytes to this host, by source" \
  "$(traffic_wait_saved $paid $free)" "paid=$paid free=$free"

e2e_probe post "$E2E_CLASS" "$E2E_TITLE" WM_CLOSE >/dev/null
e2e_box_text 10 >/dev/null && e2e_box_press IDYES
e2e_wait_exit 20
e2e_check "stopped: exit code 0" "$E2E_RC" 0
e2e_check "stopped: both sockets closed" "$(traffic_wait_receiver none 5)" none
e2e_done
