#!/usr/bin/env bash
# WFP's filtering engine (the service BFE) is stopped when Lumvex starts: no
# message box, one balloon says that filtering waits for the service, and
# once the service runs the whole filter stands (drop-all, ranges, the
# firewall permit) and the icon follows, without waiting for the minute
# tick. Then the monthly budget runs out while the engine is away: the
# balloon says that the Internet will be closed when filtering returns, and
# the filter comes back closed. Last, Lumvex starts again with the budget
# spent and the engine away: that balloon, not the wait's, and closed again
# once the engine runs.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/e2e-lib"
source "$here/../traffic/trafficLib.sh"
e2e_setup filter-engine-away
e2e_install "$E2E_BIN/lumvex.exe" "$here/peers.xml" "$here/usr.xml"
e2e_sim mode win10 >/dev/null
local4=192.168.1.5
e2e_route 2 $local4
e2e_desktop

key='HKCU\Software\Lumvex'
traffic='HKCU\Software\Lumvex\Traffic'
# A budget of 1 MB with 100 bytes of it left.
e2e_reg_set "$key" BudgetMB REG_DWORD 1
e2e_reg_set "$traffic" "$(date +%Y-%m-%d)" REG_BINARY "$(e2e_day_value 1048476 0)"

waits_text='Служба базовой фильтрации Windows (BFE) не запущена: внешний трафик пока не ограничивается. Lumvex установит фильтр, как только служба заработает.'
stopped_text='Служба фильтрации Windows недоступна: внешний трафик сейчас не ограничивается. Lumvex установит фильтр снова, как только служба заработает.'
later_text='Месячный бюджет платного трафика израсходован. Служба фильтрации Windows сейчас недоступна, и трафик не ограничивается: Lumvex отключит Интернет, как только служба заработает.'
outside() { e2e_sim decide in 192.0.2.99 $local4 2; }
outside_when() {  # waits (bounded) until an outside packet meets WANT
  local i
  for i in $(seq 1 25); do [ "$(outside)" = "$1" ] && break; sleep 0.4; done
  outside
}
filters() { echo "$(e2e_sim_value engines) $(e2e_sim_value wfpfilters)"; }

e2e_sim service stopped >/dev/null
e2e_start
e2e_wait_window
e2e_check "away at the start: no message box" "$(e2e_box_text 3)" none
e2e_check "away at the start: the balloon says filtering waits" "$(e2e_balloon 10 "$waits_text")" "$waits_text"
e2e_check "away at the start: the unbound icon" "$(e2e_tray_icon 3 10)" 3
e2e_check "away at the start: nothing filters" "$(filters) $(outside)" "0 0 pass"

e2e_sim service running >/dev/null
e2e_check "the service runs: icon 1" "$(e2e_tray_icon 1 15)" 1
e2e_check "the service runs: an outside packet is dropped" "$(outside_when drop)" drop
e2e_check "the service runs: a free peer passes" "$(e2e_sim decide in 10.1.2.3 $local4 2)" pass
# The filter's session (sixteen for the link, the three IPv4 ranges in one
# permit and the IPv6 one in another each way, and four drops at the
# transport layers; four drops and the ranges packed alike each way at the
# forwarding ones) and the firewall permit's, with its two permits.
e2e_check "the service runs: both sessions with their filters" "$(filters)" "2 34"

# Opened, then the engine goes and the budget runs out meanwhile.
e2e_balloon_gone
e2e_menu_choose 0
e2e_check "open" "$(outside_when pass) $(e2e_tray_icon 2)" "pass 2"
traffic_wait_receiver $local4 >/dev/null
e2e_balloon_gone
e2e_sim service stopped >/dev/null
e2e_check "engine stopped: the balloon" "$(e2e_balloon 10 "$stopped_text")" "$stopped_text"
e2e_balloon_gone
traffic_feed --from 203.0.113.5 --size 1000 --count 2 >/dev/null
e2e_check "budget spent while away: the Internet will be closed when filtering returns" \
  "$(e2e_balloon 15 "$later_text")" "$later_text"
e2e_check "budget spent while away: nothing filters yet" "$(filters) $(outside)" "0 0 pass"
e2e_sim service running >/dev/null
e2e_check "the service runs: closed" "$(outside_when drop) $(e2e_tray_icon 1 15)" "drop 1"
e2e_check "the service runs: no pass-all" "$(filters)" "2 34"

e2e_balloon_gone
e2e_menu_choose 4
e2e_box_text 10 >/dev/null
e2e_box_press IDYES
e2e_wait_exit 20
e2e_check "a clean exit" "$E2E_RC" 0

# Open when it ended, the budget spent since and the engine away.
e2e_reg_set "$key" InetEnable REG_DWORD 1
e2e_reg_set "$traffic" "$(date +%Y-%m-%d)" REG_BINARY "$(e2e_day_value 1049576 0)"
e2e_sim service stopped >/dev/null
e2e_start
e2e_wait_window
e2e_check "spent, away at the start: no message box" "$(e2e_box_text 3)" none
e2e_check "spent, away at the start: the Internet will be closed when filtering returns" \
  "$(e2e_balloon 10 "$later_text")" "$later_text"
e2e_check "spent, away at the start: the wait's balloon does not replace it" \
  "$(e2e_balloon 4 "$waits_text")" "$later_text"
e2e_check "spent, away at the start: unbound, nothing filters" "$(e2e_tray_icon 3 10) $(filters) $(outside)" "3 0 0 pass"
e2e_sim service running >/dev/null
e2e_check "spent, the service runs: closed" "$(outside_when drop) $(e2e_tray_icon 1 15)" "drop 1"
e2e_check "spent, the service runs: no pass-all" "$(filters)" "2 34"
e2e_balloon_gone
e2e_menu_choose 4
e2e_box_text 10 >/dev/null
e2e_box_press IDYES
e2e_wait_exit 20
e2e_check "a clean exit again" "$E2E_RC" 0
e2e_done
