#!/usr/bin/env bash
# WFP's filtering engine (the Base Filtering Engine service) stops and runs
# again while Lumvex filters, with the Internet closed, open and during a
# timed opening. A stop takes every filter of the program's session with it:
# the icon then says that nothing is filtered and a balloon says why; once
# the engine is back the whole filter stands again (drop-all, ranges, the
# Internet as the menu has it) and the icon follows. The icon is read against
# what an outside packet meets: it never says "closed" while the packet
# passes, nor "open" while it is dropped.
source "$(dirname "$0")/../../../scripts/e2e-lib"
here=$(cd "$(dirname "$0")" && pwd)
e2e_setup filter-engine
e2e_install "$E2E_BIN/lumvex.exe" "$here/peers.xml" "$here/usr.xml"
e2e_sim mode win10 >/dev/null
local4=192.168.1.5
e2e_route 2 $local4
e2e_desktop

stopped_text='Служба фильтрации Windows недоступна: внешний трафик сейчас не ограничивается. Lumvex установит фильтр снова, как только служба заработает.'
# A free peer, a paid range, outside every range: both directions each,
# then IPv6 both ways, on interface 2.
remotes=(10.1.2.3 203.0.113.5 192.0.2.99)
table() {
  local r line=
  for r in "${remotes[@]}"; do
    line+="$(e2e_sim decide in "$r" $local4 2) $(e2e_sim decide out $local4 "$r" 2) "
  done
  echo "$line| $(e2e_sim decide in 2001:db8::7 2001:db8::1 2) $(e2e_sim decide out 2001:db8::1 2001:db8::7 2)"
}
closed="pass pass pass pass drop drop | drop drop"
open="pass pass pass pass pass pass | pass pass"
# The icon first, then the packet: a filter set between the two readings
# cannot make a truthful icon look false.
lies=0
sample() {
  local i icon verdict
  for i in $(seq 1 "$1"); do
    icon=$(e2e_tray_icon)
    verdict=$(e2e_sim decide in 192.0.2.99 $local4 2)
    case "$icon $verdict" in
      "1 pass" | "2 drop") lies=$((lies + 1)); e2e_log "the icon says $icon while an outside packet meets $verdict" >&2 ;;
    esac
  done
}
# Waits until an outside packet meets WANT (the icon is read meanwhile), then prints the table.
table_when() {
  local i
  for i in $(seq 1 25); do
    sample 1
    [ "$(e2e_sim decide in 192.0.2.99 $local4 2)" = "$1" ] && break
  done
  table
}
filters() { echo "$(e2e_sim_value engines) $(e2e_sim_value wfpfilters)"; }

# Stops the engine, checks the outage, starts it again and checks that
# everything stands as it did: WHAT, the icon and table wanted after, and
# the model's engines and filters.
restart() {
  local what=$1 icon=$2 want=$3 count=$4
  e2e_balloon_gone
  e2e_sim service stopped >/dev/null
  e2e_check "$what, engine stopped: the unbound icon" "$(e2e_tray_icon 3 10)" 3
  e2e_check "$what, engine stopped: the balloon says so" "$(e2e_balloon 10 "$stopped_text")" "$stopped_text"
  e2e_check "$what, engine stopped: nothing stands" "$(filters) $(table)" "0 0 $open"
  sample 3
  [ -n "${5:-}" ] && "$5"
  e2e_sim service running >/dev/null
  e2e_check "$what, engine back: icon $icon" "$(e2e_tray_icon "$icon" 10)" "$icon"
  e2e_check "$what, engine back: the whole filter again" "$(table_when "$([ "$want" = "$closed" ] && echo drop || echo pass)")" "$want"
  # The filter's session and the firewall permit's, with its two permits.
  e2e_check "$what, engine back: both sessions with their filters" "$(filters)" "2 $((count + 2))"
  sample 3
}

e2e_start
e2e_wait_window
e2e_check "closed: the filter" "$(table_when drop)" "$closed"
e2e_check "closed: icon 1" "$(e2e_tray_icon 1)" 1
# At the four transport layers: sixteen for the link (README, "Closed keeps
# the link"), the three joined IPv4 ranges in one permit and the IPv6 range in
# another each way, and four drops; at the two forwarding layers four drops
# and the ranges packed alike each way.
restart closed 1 "$closed" 32

e2e_menu_choose 0
e2e_check "open: the filter" "$(table_when pass)" "$open"
e2e_check "open: icon 2" "$(e2e_tray_icon 2)" 2
# Pass-all adds six, one per transport and forwarding layer.
restart open 2 "$open" 38
e2e_balloon_gone
e2e_menu_choose 0
e2e_check "open, closed again after the return" "$(table_when drop) $(e2e_tray_icon 1)" "$closed 1"

e2e_balloon_gone
e2e_menu_choose 1.1   # "5 мин"
e2e_check "timed: the filter" "$(table_when pass)" "$open"
e2e_probe send "$E2E_CLASS" "$E2E_TITLE" WM_TIMER 10 0 2 >/dev/null   # three minutes left
restart timed 2 "$open" 38
e2e_probe send "$E2E_CLASS" "$E2E_TITLE" WM_TIMER 10 0 3 >/dev/null
e2e_check "timed: runs out after the return as it would have" "$(table_when drop) $(e2e_tray_icon 1)" "$closed 1"

# A timed opening that runs out while the engine is away is closed when it is back.
e2e_balloon_gone
e2e_menu_choose 1.0   # "1 мин"
e2e_check "timed, second: the filter" "$(table_when pass)" "$open"
run_out() { e2e_probe send "$E2E_CLASS" "$E2E_TITLE" WM_TIMER 10 0 1 >/dev/null; }
restart "timed, run out while away" 1 "$closed" 32 run_out

e2e_check "the icon never said closed while nothing filtered, nor open while all was dropped" "$lies" 0
e2e_balloon_gone
e2e_menu_choose 4
e2e_box_text 10 >/dev/null
e2e_box_press IDYES
e2e_wait_exit 20
e2e_check "a clean exit" "$E2E_RC" 0
e2e_check "leaves nothing" "$(filters)" "0 0"
e2e_done
