#!/usr/bin/env bash
# The firewall and the counts' check through the real program. Under the
# firewall stand-in the program's own hard receive permit lets the fed
# datagrams reach its socket, and the popup shows the share counted of what
# the interface received; when something hides them still (block-all), the
# minute ticks, sent rather than waited for, bring one balloon naming the
# possible causes. The permit goes with the program; before Vista (no
# GetIfEntry2) the 32-bit counter serves the same.
here=$(dirname "$0")
source "$here/../../../scripts/e2e-lib"
source "$here/trafficLib.sh"
e2e_setup firewall
e2e_install
# The firewall and its platform are there from Vista on.
e2e_sim mode win10 >/dev/null
e2e_route 2 10.0.2.15
e2e_desktop

minute() { e2e_probe send "$E2E_CLASS" "$E2E_TITLE" WM_TIMER 10 >/dev/null; }
minutes() { local i; for i in $(seq 1 "$1"); do minute; done; }
paid() { traffic_feed --from 203.0.113.5 --size 1000 --count "$1"; }
share() { e2e_probe items '#32770' 'Трафик' 15 | sed -n 's/^15=//p'; }
# For the program's raw sockets alone (flags 16: FWP_CONDITION_FLAG_IS_RAW_ENDPOINT).
permits() { e2e_sim state | grep -c '^wfpfilter .* layer=accept[46] .* action=permit flags=16 app=[0-9a-f]* hard$'; }
shortfall="За последние 5 минут учтено лишь 0% пакетов, адресованных этому компьютеру и принятых сетевым \
интерфейсом. Возможно, брандмауэр Windows не пропускает их к Lumvex, у программы нет прав администратора \
или их перехватывает другой фильтр."
quit() {
  e2e_menu_choose 4
  [ "$(e2e_box_text 5)" = none ] || e2e_box_press IDYES
  e2e_wait_exit 20
}

e2e_sim firewall block >/dev/null
e2e_start
e2e_wait_window
traffic_wait_receiver 10.0.2.15 >/dev/null
e2e_check "the program's hard receive permits stand, IPv4 and IPv6" "$(permits)" 2
e2e_check "nothing said at the start" "$(e2e_balloon 1)" none
traffic_popup
e2e_check "the popup: nothing to compare yet" "$(share)" —

e2e_menu_choose 0  # open: a closed window says nothing
minute
e2e_check "firewall on, the permit standing: nothing hidden" "$(paid 1200)" "sent=1200 bytes=1200000 receivers=1"
traffic_wait_amounts 1200000 0 >/dev/null
e2e_check "the interface counted the datagrams in their frames" "$(e2e_sim link | grep ' index=2 ')" \
  "link index=2 octets=1221600 unicast=1200 broadcast=0 multicast=0"
minutes 5
e2e_check "the popup: all unicast counted" "$(share)" 100%
e2e_check "a healthy window says nothing" "$(e2e_balloon 1)" none
e2e_shot firewall-popup-counted "$(e2e_probe rect '#32770' 'Трафик' | awk '{print $3 "x" $4 "+" $1 "+" $2}')" >/dev/null

# Another filter in the way: the datagrams reach the interface, not the socket.
e2e_sim firewall block-all >/dev/null
e2e_check "block-all hides them" "$(paid 1200)" "sent=0 bytes=0 receivers=1 hidden=1200"
minute
e2e_check "the window falls short: the balloon with the causes" "$(e2e_balloon 10 "$shortfall")" "$shortfall"
e2e_check "the popup: 0 % counted" "$(share)" 0%
e2e_shot firewall-balloon >/dev/null
e2e_balloon_gone
paid 600 >/dev/null
minutes 3
e2e_check "later minutes of the same episode say nothing more" "$(e2e_balloon 1)" none

quit
e2e_check "a clean exit" "$E2E_RC" 0
e2e_check "the permits went with the program" "$(permits) $(e2e_sim_value engines)" "0 0"

# Before Vista: no GetIfEntry2, GetIfEntry's 32-bit counter, no fwpuclnt.dll.
"$e2e_lib_root/scripts/sim-install" without:GetIfEntry2
e2e_sim mode xp >/dev/null
e2e_sim firewall allow >/dev/null
e2e_start
e2e_wait_window
traffic_wait_receiver 10.0.2.15 >/dev/null
traffic_popup
minute
paid 1200 >/dev/null
traffic_wait_amounts 1200000 0 >/dev/null
e2e_check "GetIfEntry: the share from the 32-bit unicast counter" "$(share)" 100%
quit
e2e_done
