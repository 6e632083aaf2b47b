#!/usr/bin/env bash
# Real packets counted: inside three network namespaces of this test's own, a
# server on a free address (192.168.7.1, usr.xml's home network) streams over
# TCP and one on a paid address (203.0.113.10, usr.xml's paid server range)
# sends UDP datagrams, some larger than the link's MTU, to a client at
# 10.0.2.15. The client side's links are captured (AF_PACKET, both
# directions); lumvex-sim replays the capture to the program's receive-all
# socket, and the popup's totals must equal the IPv4 lengths of the captured
# packets addressed to the client, per source. Nothing but these namespaces
# and loopback is ever addressed. Skipped (77) where namespaces cannot be made.
here=$(cd "$(dirname "$0")" && pwd)
tool="python3 $here/netnsTraffic.py"
client_addr=10.0.2.15 free_addr=192.168.7.1 paid_addr=203.0.113.10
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
for pair in "vf0 $free_addr" "vp0 $paid_addr"; do
  read -r dev addr <<<"$pair"
  nsx "$ns_client" ip link set "$dev" gso_max_size 1500 gso_max_segs 1 up
  nsx "$ns_client" ip addr add "$client_addr/32" dev "$dev"
  nsx "$ns_client" ip route add "$addr/32" dev "$dev"
done
for pair in "$ns_free vf1 $free_addr" "$ns_paid vp1 $paid_addr"; do
  read -r ns dev addr <<<"$pair"
  nsx "$ns" ip link set lo up
  nsx "$ns" ip link set "$dev" gso_max_size 1500 gso_max_segs 1 up
  nsx "$ns" ip addr add "$addr/32" dev "$dev"
  nsx "$ns" ip route add "$client_addr/32" dev "$dev"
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
nsx "$ns_free" $tool tcp-serve "$free_addr" 5001 150000 >"$LUMVEX_WINE_HOME/serve.log" 2>&1 &
serve_pid=$!
for _ in $(seq 1 50); do grep -q listening "$LUMVEX_WINE_HOME/serve.log" && break; sleep 0.1; done
fetched=$(nsx "$ns_client" $tool tcp-fetch "$free_addr" 5001)
nsx "$ns_paid" $tool udp-send "$client_addr" 6001 64 200 512 1000 1472 1473 3000 5000 100 800
wait "$serve_pid"
sleep 0.5
stop_capture
e2e_check "the client fetched the free server's stream" "$fetched" fetched=150000
cp "$pcap" "$E2E_ARTIFACTS/capture.pcap"
totals=$($tool totals "$pcap" "$client_addr" "$free_addr" "$paid_addr")
echo "captured: $totals"
free=$(sed 's/.* free=\([0-9]*\).*/\1/' <<<"$totals")
paid=$(sed 's/.* paid=\([0-9]*\).*/\1/' <<<"$totals")
e2e_check "the capture holds the stream and the datagrams" "$((free > 150000 && paid > 14000))" 1

e2e_install
e2e_route 2 "$client_addr"
e2e_desktop
e2e_start
e2e_wait_window
traffic_wait_receiver "$client_addr" >/dev/null
traffic_popup
replayed=$(traffic_feed replay 'C:\capture.pcap' --rate 200000)
echo "replayed: $replayed"
shown=$(traffic_wait_amounts "$paid" "$free")
echo "shown: $shown"
e2e_check "free: the captured bytes from $free_addr ($free)" "$(traffic_amount_is "$(traffic_value free)" "$free")" ok
e2e_check "paid: the captured bytes from $paid_addr ($paid)" "$(traffic_amount_is "$(traffic_value paid)" "$paid")" ok
e2e_done
