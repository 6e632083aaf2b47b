#!/usr/bin/env bash
# The range files read off the window's thread and read again from the menu,
# through the real lumvex.exe: while a large file loads the icon answers and
# its tip says so, and the Internet stays closed; a reload after a change of
# usr.xml lets a range through as free (the filter's decision and the count)
# without a restart; a malformed usr.xml on reload keeps the old ranges and
# shows the report.
here=$(dirname "$0")
source "$here/../../../scripts/e2e-lib"
source "$here/../traffic/trafficLib.sh"
e2e_setup rangeReload
e2e_install
e2e_route 2 10.0.2.15
e2e_sim slow 25 >/dev/null  # each call that adds legacy pairs: 201 calls for the file below
e2e_desktop
dir=$WINEPREFIX/drive_c/lumvex
decide() { e2e_sim decide "$1" "$2" "$3" 2; }

# 200,000 ranges no two of which join: 100.64.0.0 onwards, every other /32.
python3 - "$dir/peers.xml" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    f.write("<RANGES>\n")
    for i in range(200000):
        n = (100 << 24) | (64 << 16) | (2 * i)
        f.write('<NET addr="%d.%d.%d.%d" mask="255.255.255.255"/>\n' % (n >> 24, n >> 16 & 255, n >> 8 & 255, n & 255))
    f.write('<NET addr="10.0.0.0" mask="255.0.0.0"/>\n</RANGES>\n')
PY
printf '<RANGES><NET addr="203.0.113.0" mask="255.255.255.0"/></RANGES>\n' >"$dir/usr.xml"
# The setting says open: it applies once the ranges are in.
e2e_reg_set 'HKCU\Software\Lumvex' InetEnable REG_DWORD 1

e2e_start
e2e_wait_window
# The tip, as the taskbar shows it while the mouse rests on the icon.
read -r _ x y _ <<<"$(e2e_probe trayicon "$E2E_PROGRAM" | tr '=' ' ' | awk '{print $1, $4, $6, $8}')"
xdotool mousemove $((x + 8)) $((y + 8))
tip=none
for i in $(seq 1 40); do
  tip=$(e2e_probe balloon 0 | cut -d' ' -f5-)
  case "$tip" in "Загрузка диапазонов..."*) break ;; esac
  sleep 0.25
done
e2e_check "while loading: the tip says so, with a count" "$(sed 's/ [0-9][0-9]*$/ N/' <<<"$tip")" "Загрузка диапазонов... N"
e2e_check "while loading, set to open: the Internet is closed" "$(decide in 198.51.100.7 10.0.2.15)" drop
e2e_check "while loading, set to open: the icon says closed" "$(e2e_tray_icon 1)" 1
e2e_check "while loading: the tray menu answers" "$(e2e_menu_open && echo open)" open
e2e_menu_close
for i in $(seq 1 120); do
  [ "$(e2e_probe balloon 0)" = none ] && [ "$(decide in 10.9.9.9 10.0.2.15)" = pass ] && break
  sleep 0.5
done
e2e_check "loaded: the tip is gone" "$(e2e_probe balloon 0)" none
e2e_check "loaded: the first and last peers ranges pass" \
  "$(decide in 100.64.0.4 10.0.2.15) $(decide in 10.9.9.9 10.0.2.15)" "pass pass"
e2e_check "loaded: the setting applies, open" "$(e2e_tray_icon 2) $(decide in 198.51.100.7 10.0.2.15)" "2 pass"
e2e_menu_choose 0
e2e_check "closed from the menu: a neighbour of a range drops" \
  "$(e2e_tray_icon 1) $(decide in 100.64.0.5 10.0.2.15) $(decide in 100.64.0.4 10.0.2.15)" "1 drop pass"
e2e_probe post "$E2E_CLASS" "$E2E_TITLE" WM_CLOSE >/dev/null
e2e_box_text 10 >/dev/null && e2e_box_press IDYES
e2e_wait_exit 60
e2e_check "loaded: exit code 0" "$E2E_RC" 0
e2e_check "loaded: the filter is removed" "$(e2e_sim state | grep -c '^filter ')" 0

# An end during the load: clean, and the filter removed as ever.
e2e_start
e2e_wait_window
for i in $(seq 1 40); do
  case "$(e2e_probe balloon 0 | cut -d' ' -f5-)" in "Загрузка диапазонов..."*) break ;; esac
  sleep 0.25
done
e2e_probe post "$E2E_CLASS" "$E2E_TITLE" WM_CLOSE >/dev/null
e2e_box_text 10 >/dev/null && e2e_box_press IDYES
e2e_wait_exit 60
e2e_check "ended while loading: exit code 0" "$E2E_RC" 0
e2e_check "ended while loading: the filter is removed" "$(e2e_sim state | grep -c '^filter ')" 0
e2e_sim slow off >/dev/null
e2e_reg_set 'HKCU\Software\Lumvex' InetEnable REG_DWORD 0

# Reloads, in both forms: a small peers.xml from here on, usr.xml listing
# 203.0.113.0/24 as paid at each start.
printf '<RANGES><NET addr="10.0.0.0" mask="255.0.0.0"/></RANGES>\n' >"$dir/peers.xml"
reloads() {
  local form=$1 i
  printf '<RANGES><NET addr="203.0.113.0" mask="255.255.255.0"/></RANGES>\n' >"$dir/usr.xml"
  e2e_start
  e2e_wait_window
  e2e_check "$form, the program's socket is a receiver" "$(traffic_wait_receiver 10.0.2.15)" 10.0.2.15
  for i in $(seq 1 50); do
    [ "$(decide in 203.0.113.5 10.0.2.15)" = pass ] && break
    sleep 0.2
  done
  traffic_popup
  e2e_check "$form, paid range: passes" "$(decide in 203.0.113.5 10.0.2.15)" pass
  e2e_check "$form, paid range: fed" "$(traffic_feed --from 203.0.113.5 --size 1000 --count 10)" "sent=10 bytes=10000 receivers=1"
  traffic_wait_amounts 10000 0 >/dev/null
  e2e_check "$form, paid range: counted as paid" \
    "$(traffic_amount_is "$(traffic_value paid)" 10000) $(traffic_amount_is "$(traffic_value free)" 0)" "ok ok"
  e2e_check "$form, not yet listed: dropped" "$(decide in 198.51.100.7 10.0.2.15)" drop

  # usr.xml changed: the range becomes free, another comes in; read again
  # as another part of the program asks for it.
  printf '<RANGES><NET addr="203.0.113.0" mask="255.255.255.0" free/><NET addr="198.51.100.0" mask="255.255.255.0"/></RANGES>\n' >"$dir/usr.xml"
  e2e_probe post "$E2E_CLASS" "$E2E_TITLE" WM_COMMAND 205 >/dev/null
  for i in $(seq 1 50); do
    [ "$(decide in 198.51.100.7 10.0.2.15)" = pass ] && break
    sleep 0.2
  done
  e2e_check "$form, reloaded: the new range passes" "$(decide in 198.51.100.7 10.0.2.15)" pass
  e2e_check "$form, reloaded: the free range still passes" "$(decide in 203.0.113.5 10.0.2.15)" pass
  e2e_check "$form, reloaded: fed from the range" "$(traffic_feed --from 203.0.113.5 --size 1000 --count 10)" \
    "sent=10 bytes=10000 receivers=1"
  traffic_wait_amounts 10000 10000 >/dev/null
  e2e_check "$form, reloaded: the range counts as free now" \
    "$(traffic_amount_is "$(traffic_value paid)" 10000) $(traffic_amount_is "$(traffic_value free)" 10000)" "ok ok"
  e2e_check "$form, reloaded: still running" "$(e2e_running && echo running)" running

  # A malformed usr.xml, read again from the menu: the report in a box, and
  # everything as it was.
  printf '<RANGES><NET addr="192.0.2.0" mask="255.255.255.0"></RANGES>\n' >"$dir/usr.xml"
  e2e_menu_choose 3.4
  e2e_check "$form, malformed: the report" "$(e2e_box_text 20 | head -n 1)" "XML Parsing error inside file 'usr.xml'."
  e2e_box_press IDOK
  e2e_check "$form, malformed: still running" "$(e2e_running && echo running)" running
  e2e_check "$form, malformed: the old ranges stand" \
    "$(decide in 198.51.100.7 10.0.2.15) $(decide in 203.0.113.5 10.0.2.15) $(decide in 192.0.2.1 10.0.2.15)" \
    "pass pass drop"
  e2e_check "$form, malformed: fed from the free range" "$(traffic_feed --from 203.0.113.5 --size 500 --count 10)" \
    "sent=10 bytes=5000 receivers=1"
  traffic_wait_amounts 10000 15000 >/dev/null
  e2e_check "$form, malformed: it still counts as free" "$(traffic_amount_is "$(traffic_value free)" 15000)" ok
  e2e_probe post "$E2E_CLASS" "$E2E_TITLE" WM_CLOSE >/dev/null
  e2e_box_text 10 >/dev/null && e2e_box_press IDYES
  e2e_wait_exit 20
  e2e_check "$form, exit code 0" "$E2E_RC" 0
}

reloads legacy
e2e_sim mode win10 >/dev/null
reloads wfp
e2e_done
