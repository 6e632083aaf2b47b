#!/usr/bin/env bash
# One truth for both forms of the filter: the same range files, the same
# packets, the same answers from the simulated service's model, whether the
# service answers as Windows XP, without WFP, and the legacy filter works
# (forms.sh legacy) or as Windows 10/11 and the WFP form filters (forms.sh
# wfp). In the WFP form IPv6 is filtered by its ranges too; the legacy one
# does not see IPv6. Closed, the link keeps DHCP, IGMP and ICMP
# "fragmentation needed" in both forms, and in the WFP form IPv6 with
# link-local peers, ICMPv6's router, neighbour and MLD messages, DHCPv6
# requests and inbound ICMPv6 errors; nothing else passes. What the host
# forwards for a guest behind it is closed alike.
source "$(dirname "$0")/../../../scripts/e2e-lib"
form=${1:?legacy or wfp}
here=$(cd "$(dirname "$0")" && pwd)
e2e_setup "forms-$form"  # answering as Windows XP
e2e_install "$E2E_BIN/lumvex.exe" "$here/peers.xml" "$here/usr.xml"
[ "$form" = wfp ] && e2e_sim mode win10 >/dev/null
local4=192.168.1.5 local6=2001:db8:5::2
e2e_route 2 $local4
e2e_desktop

# A free peer, a paid usr range, a range written with host bits, just past
# the paid range, outside every range; then an IPv6 range of usr.xml and an
# IPv6 address outside every range.
remotes=(10.1.2.3 203.0.113.5 198.51.100.9 203.0.113.128 192.0.2.99)
remotes6=(2001:db8:1:2::3 3fff::9)
# Both directions of every remote on interface IFINDEX.
table() {
  local ifindex=$1 r line=
  for r in "${remotes[@]}"; do
    line+="$(e2e_sim decide in "$r" $local4 "$ifindex") $(e2e_sim decide out $local4 "$r" "$ifindex") "
  done
  line+="|"
  for r in "${remotes6[@]}"; do
    line+=" $(e2e_sim decide in "$r" $local6 "$ifindex") $(e2e_sim decide out $local6 "$r" "$ifindex")"
  done
  echo "$line"
}
closed4="pass pass pass pass pass pass drop drop drop drop "
open4="pass pass pass pass pass pass pass pass pass pass "
if [ "$form" = wfp ]; then closed="$closed4| pass pass drop drop"; else closed="$closed4| pass pass pass pass"; fi
open="$open4| pass pass pass pass"
# The link's own traffic: a DHCP offer, a discovery, a DHCP server's reply,
# DNS; then a link-local peer, a router solicitation, a neighbour
# solicitation and advertisement with a global address, an echo request and
# TCP from outside.
link() {
  local i=$1
  echo "$(e2e_sim decide in 192.0.2.1 $local4 "$i" udp 67 68) $(e2e_sim decide out 0.0.0.0 255.255.255.255 "$i" udp 68 67)" \
    "$(e2e_sim decide out $local4 192.0.2.1 "$i" udp 67 68) $(e2e_sim decide out $local4 192.0.2.53 "$i" udp 50000 53)" \
    "| $(e2e_sim decide in fe80::1 fe80::5 "$i" udp 547 546) $(e2e_sim decide out fe80::5 ff02::2 "$i" icmp6 133)" \
    "$(e2e_sim decide in 3fff::9 $local6 "$i" icmp6 135) $(e2e_sim decide out $local6 3fff::9 "$i" icmp6 136)" \
    "$(e2e_sim decide in 3fff::9 $local6 "$i" icmp6 128) $(e2e_sim decide in 3fff::9 $local6 "$i" tcp 443 50000)" \
    "| $(e2e_sim decide in 192.0.2.1 224.0.0.1 "$i" igmp) $(e2e_sim decide in 192.0.2.99 $local4 "$i" icmp 3 4)" \
    "$(e2e_sim decide in 192.0.2.99 $local4 "$i" icmp 8 0) $(e2e_sim decide in 192.0.2.99 $local4 "$i" icmp 3 3)" \
    "| $(e2e_sim decide out fe80::5 ff02::16 "$i" icmp6 143) $(e2e_sim decide out fe80::5 ff02::1:2 "$i" udp 546 547)" \
    "$(e2e_sim decide in 3fff::9 $local6 "$i" icmp6 2) $(e2e_sim decide out $local6 3fff::9 "$i" icmp6 2)"
}
if [ "$form" = wfp ]; then link_closed="pass pass drop drop | pass pass pass pass drop drop | pass pass drop drop | pass pass pass drop"
else link_closed="pass pass drop drop | pass pass pass pass pass pass | pass pass drop drop | pass pass pass pass"; fi
link_open="pass pass pass pass | pass pass pass pass pass pass | pass pass pass pass | pass pass pass pass"
# Forwarded for a guest behind the host (interface 4000 in the simulation):
# in from a free peer and out to it, in from outside and out to it, the
# same for IPv6.
guest=172.20.0.2 guest6=fd00::2
forwarded() {
  local i=$1
  echo "$(e2e_sim decide fwd in 10.1.2.3 $guest "$i") $(e2e_sim decide fwd out $guest 10.1.2.3 "$i")" \
    "$(e2e_sim decide fwd in 192.0.2.99 $guest "$i" tcp 443 50000) $(e2e_sim decide fwd out $guest 192.0.2.99 "$i" udp 50000 53)" \
    "| $(e2e_sim decide fwd in 2001:db8:1:2::3 $guest6 "$i") $(e2e_sim decide fwd out $guest6 3fff::9 "$i")"
}
if [ "$form" = wfp ]; then fwd_closed="pass pass drop drop | pass drop"; else fwd_closed="pass pass drop drop | pass pass"; fi
fwd_open="pass pass pass pass | pass pass"
# Waits until an outside packet gets WANT on interface IFINDEX, then prints the table.
table_when() {
  local want=$1 ifindex=$2 i
  for i in $(seq 1 25); do
    [ "$(e2e_sim decide in 192.0.2.99 $local4 "$ifindex")" = "$want" ] && break
    sleep 0.2
  done
  table "$ifindex"
}

e2e_start
e2e_wait_window
e2e_check "$form: closed" "$(table_when drop 2)" "$closed"
e2e_check "$form: closed keeps the link and nothing more" "$(link 2)" "$link_closed"
e2e_check "$form: closed for a guest behind the host, but for the ranges" "$(forwarded 2)" "$fwd_closed"
e2e_check "$form: forwarding by another interface is not ours" "$(forwarded 7)" "$fwd_open"
e2e_check "$form: icon 1" "$(e2e_tray_icon 1)" 1
# Besides the filter, a dynamic session of the program's own holds its two
# receive permits past the firewall (IPv4 and IPv6) wherever fwpuclnt.dll
# loads; they stand at the ALE receive/accept layers, the filter's own at the
# packet and transport layers.
permits() { e2e_sim state | grep '^wfpfilter .* layer=accept[46] .* action=permit .* hard$' | sed 's/.* layer=\([^ ]*\) .*/\1/' | tr '\n' ' '; }
filter_rules() { e2e_sim state | grep '^wfpfilter ' | grep -v ' layer=accept[46] '; }
if [ "$form" = wfp ]; then
  e2e_check "wfp: two dynamic engines, the filter's and the receive permits'" "$(e2e_sim_value engines)" 2
  e2e_check "wfp: no legacy interface" "$(e2e_sim_value interfaces)" 0
  e2e_check "wfp: sixteen for the link, the joined ranges in one filter per direction and family, four drops, the same at the forwarding layers, two receive permits" \
    "$(e2e_sim_value wfpfilters)" 34
  e2e_check "wfp: the receive permits" "$(permits)" "accept4 accept6 "
  e2e_check "wfp: the receive permits for raw sockets alone" \
    "$(e2e_sim state | grep -c '^wfpfilter .* layer=accept[46] .* flags=16 ')" 2
  e2e_check "wfp: the filter's at the transport and the forwarding layers" \
    "$(filter_rules | grep -c ' layer=transport-') $(filter_rules | grep -c ' layer=forward[46] ') $(filter_rules | grep -vc ' layer=\(transport-\|forward\)')" "24 8 0"
else
  e2e_check "legacy: no fwpuclnt.dll, so no WFP engine, not even the receive permits'" "$(e2e_sim_value engines)" 0
  e2e_check "legacy: no WFP filter" "$(filter_rules | grep -c .)" 0
  e2e_check "legacy: the link's three pairs (DHCP, IGMP, fragmentation needed) and the IPv4 ranges" "$(e2e_sim state | grep -c '^filter in')" 6
fi

e2e_menu_choose 0
e2e_check "$form: open" "$(table_when pass 2)" "$open"
e2e_check "$form: open passes all of the link's traffic" "$(link 2)" "$link_open"
e2e_check "$form: open passes the guest's traffic" "$(forwarded 2)" "$fwd_open"
e2e_check "$form: icon 2" "$(e2e_tray_icon 2)" 2
e2e_menu_choose 0
e2e_check "$form: closed again" "$(table_when drop 2)" "$closed"

e2e_menu_choose 1.1   # "5 мин"
e2e_check "$form: a timed opening" "$(table_when pass 2)" "$open"
e2e_probe send "$E2E_CLASS" "$E2E_TITLE" WM_TIMER 10 0 5 >/dev/null
e2e_check "$form: the timed opening ran out" "$(table_when drop 2)" "$closed"

e2e_route 3 192.168.7.5
local4=192.168.7.5
e2e_check "$form: after a route move, the new interface" "$(table_when drop 3)" "$closed"
e2e_check "$form: the old one is free" "$(table 2)" "$open"
e2e_check "$form: after a route move, the guest's path follows" "$(forwarded 3) $(forwarded 2)" "$fwd_closed $fwd_open"
e2e_route none
e2e_check "$form: no route: nothing is filtered" "$(table_when pass 3)" "$open"
e2e_check "$form: no route: icon 3" "$(e2e_tray_icon 3)" 3
e2e_route 3 192.168.7.5
table_when drop 3 >/dev/null

if [ "$form" = wfp ]; then
  kill -KILL "$E2E_PID"
  e2e_wait_exit 20
  e2e_check "wfp: a killed program leaves no engine" "$(e2e_sim_wait engines 0)" 0
  e2e_check "wfp: and no filter" "$(e2e_sim_value wfpfilters)" 0
  e2e_check "wfp: the interface is free" "$(table 3)" "$open"
  e2e_start
  e2e_wait_window
  table_when drop 3 >/dev/null
fi
e2e_menu_choose 4
e2e_box_text 10 >/dev/null
e2e_box_press IDYES
e2e_wait_exit 20
e2e_check "$form: a clean exit" "$E2E_RC" 0
e2e_check "$form: leaves nothing" "$(e2e_sim_value interfaces) $(e2e_sim_value engines) $(e2e_sim_value wfpfilters)" "0 0 0"
e2e_done
