#!/usr/bin/env bash
# Real packets counted, IPv4 and IPv6: inside three network namespaces of
# this test's own, a server on a free address (192.168.7.1, usr.xml's home
# network, and 2001:db8:10::1) streams over TCP and one on a paid address
# (203.0.113.10, usr.xml's paid server range, and 2001:db8:bad::10) sends UDP
# datagrams, some larger than the link's MTU, to a client at 10.0.2.15 and
# 2001:db8:2::15. The client side's links are captured (AF_PACKET, both
# directions); lumvex-sim replays the capture to the program's receive-all
# sockets, and the day's saved totals must equal, to the byte, the lengths of
# the captured packets addressed to the client, per source. The IPv6 free
# server counts as free where the range files take IPv6 ranges (lumvex-tool
# says so), as paid otherwise. Nothing but these namespaces and loopback is
# ever addressed. Skipped (77) where namespaces cannot be made.
here=$(cd "$(dirname "$0")" && pwd)
tool="python3 $here/netnsTraffic.py"
client_addr=10.0.2.15 free_addr=192.168.7.1 paid_addr=203.0.113.10
client6=2001:db8:2::15 free6=2001:db8:10::1 paid6=2001:db8:bad::10
tag=lvx$$
ns_client=$tag-client ns_free=$tag-free ns_paid=$tag-paid

cleanup_netns() {
  local ns
  for ns in "$ns_client" "$ns_free" "$ns_paid"; do ip netns del "$ns" 2>/dev/null; done
}
if ! ip netns add "$ns_client" 2>/dev/null; then
  echo "SKIP: network namespaces cannot be created here"
  exit 77
fi
trap cleanup_netns EXIT
ip netns add "$ns_free" && ip netns add "$ns_paid" || exit 1
nsx() { local ns=$1; shift; ip netns exec "$ns" "$@"; }
set -e
# One link from the client toward each server, the client's address on both.
# No segmentation offload: the capture sees packets of the links' size, as a
# network card delivers them, not 64 KB bundles.
ip link add vf0 netns "$ns_client" type veth peer name vf1 netns "$ns_free"
ip link add vp0 netns "$ns_client" type veth peer name vp1 netns "$ns_paid"
nsx "$ns_client" ip link set lo up
for pair in "vf0 $free_addr $free6" "vp0 $paid_addr $paid6"; do
  read -r dev addr addr6 <<<"$pair"
  nsx "$ns_client" ip link set "$dev" gso_max_size 1500 gso_max_segs 1 up
  nsx "$ns_client" ip addr add "$client_addr/32" dev "$dev"
  nsx "$ns_client" ip route add "$addr/32" dev "$dev"
  nsx "$ns_client" ip -6 addr add "$client6/128" dev "$dev" nodad
  nsx "$ns_client" ip -6 route add "$addr6/128" dev "$dev"
done
for pair in "$ns_free vf1 $free_addr $free6" "$ns_paid vp1 $paid_addr $paid6"; do
  read -r ns dev addr addr6 <<<"$pair"
  nsx "$ns" ip link set lo up
  nsx "$ns" ip link set "$dev" gso_max_size 1500 gso_max_segs 1 up
  nsx "$ns" ip addr add "$addr/32" dev "$dev"
  nsx "$ns" ip route add "$client_addr/32" dev "$dev"
  nsx "$ns" ip -6 addr add "$addr6/128" dev "$dev" nodad
  nsx "$ns" ip -6 route add "$client6/128" dev "$dev"
done
set +e

source "$here/../../../scripts/e2e-lib"
source "$here/trafficLib.sh"
e2e_setup capture
# ip netns exec runs its command as a child: the capture names its own pid.
capture_pid=
stop_capture() {
  [ -n "$capture_pid" ] && kill -TERM "$capture_pid" 2>/dev/null
  for _ in $(seq 1 50); do kill -0 "$capture_pid" 2>/dev/null || break; sleep 0.1; done
  capture_pid=
}
trap 'stop_capture; e2e_stop; cleanup_netns' EXIT
pcap=$LUMVEX_WINE_HOME/prefix/drive_c/capture.pcap

nsx "$ns_client" $tool capture "$pcap" >"$LUMVEX_WINE_HOME/capture.log" 2>&1 &
for _ in $(seq 1 50); do
  capture_pid=$(sed -n 's/^capturing pid=//p' "$LUMVEX_WINE_HOME/capture.log")
  [ -n "$capture_pid" ] && break
  sleep 0.1
done
fetched=
for server in "$free_addr 5001" "$free6 5002"; do
  read -r addr port <<<"$server"
  nsx "$ns_free" $tool tcp-serve "$addr" "$port" 150000 >"$LUMVEX_WINE_HOME/serve.log" 2>&1 &
  serve_pid=$!
  for _ in $(seq 1 50); do grep -q listening "$LUMVEX_WINE_HOME/serve.log" && break; sleep 0.1; done
  fetched+="$(nsx "$ns_client" $tool tcp-fetch "$addr" "$port") "
  wait "$serve_pid"
done
nsx "$ns_paid" $tool udp-send "$client_addr" 6001 64 200 512 1000 1472 1473 3000 5000 100 800
nsx "$ns_paid" $tool udp-send "$client6" 6001 64 200 512 1000 1452 1453 3000 5000 100 800
sleep 0.5
stop_capture
e2e_check "the client fetched the free server's streams" "$fetched" "fetched=150000 fetched=150000 "
cp "$pcap" "$E2E_ARTIFACTS/capture.pcap"
totals=$($tool totals "$pcap" "$client_addr" "$free_addr" "$paid_addr")
totals6=$($tool totals "$pcap" "$client6" "$free6" "$paid6")
echo "captured: IPv4 $totals; IPv6 $totals6"
get() { sed "s/.* $1=\([0-9]*\).*/\1/" <<<"$2"; }
free=$(get free "$totals") paid=$(get paid "$totals") free_v6=$(get free "$totals6") paid_v6=$(get paid "$totals6")
e2e_check "the capture holds the streams and the datagrams" \
  "$((free > 150000 && paid > 14000 && free_v6 > 150000 && paid_v6 > 14000))" 1

e2e_install
dir=$WINEPREFIX/drive_c/lumvex
sed -i 's|</RANGES>|  <NET addr="2001:db8:10::" mask="48" free="1"/>\r\n</RANGES>|' "$dir/usr.xml"
if [ "$(e2e_wine "$E2E_BIN/lumvex-tool.exe" classify 'C:\lumvex' "$free6")" = "$free6 free" ]; then
  free=$((free + free_v6)) paid=$((paid + paid_v6))
else
  echo "the range files take no IPv6 ranges here: IPv6 counts as paid"
  e2e_install
  paid=$((paid + free_v6 + paid_v6))
fi
e2e_route 2 "$client_addr" "$client6"
e2e_desktop
e2e_start
e2e_wait_window
traffic_wait_receiver "$client_addr $client6" >/dev/null
replayed=$(traffic_feed replay 'C:\capture.pcap' --rate 200000)
echo "replayed: $replayed"
e2e_check "free and paid: the captured bytes from each server, both families" \
  "$(traffic_wait_saved "$paid" "$free" 20)" "paid=$paid free=$free"
e2e_done
