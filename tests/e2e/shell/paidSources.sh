#!/usr/bin/env bash
# The history window's second view over fed traffic: paid datagrams from two
# networks and free ones from a third; the view's list, saved as CSV through
# the save dialog, has both paid networks in order with their exact bytes and
# no free one, and the programs: the one the simulated endpoint table gives
# the port (a real Wine process of this test, notepad.exe), and "неизвестно" for
# datagrams to a port nobody owns. Then "Сделать бесплатной..." on the first
# network appends it to usr.xml, keeping the old file as usr.xml.bak, and the
# program reads the range files again: the network's next bytes are free. The
# screenshot is kept as history-sources.png.
here=$(dirname "$0")
source "$here/../../../scripts/e2e-lib"
source "$here/../traffic/trafficLib.sh"
source "$here/historyLib.sh"
e2e_setup paidSources
e2e_install
e2e_route 2 10.0.2.15
e2e_desktop
e2e_start
e2e_wait_window
traffic_wait_receiver 10.0.2.15 >/dev/null

# A program that owns UDP port 5353 in the simulated endpoint table: a Wine
# process that lives through the test, named by the pid its window tells.
e2e_wine notepad >/dev/null 2>&1 &
pid=$(e2e_probe wait Notepad - 20 | sed -n 's/.* pid=\([0-9]*\).*/\1/p')
e2e_check "notepad.exe runs, with a pid" "$([ -n "$pid" ] && echo yes)" yes
e2e_sim owner udp 5353 "${pid:-1}"

e2e_menu_choose 0  # the Internet open, so the paid bytes are let in
traffic_feed --from 203.0.113.5 --size 1000 --count 300 --port 5353 >/dev/null
traffic_feed --from 198.18.7.9 --size 500 --count 200 --port 4000 >/dev/null
traffic_feed --from 198.51.100.7 --size 1200 --count 100 --port 5353 >/dev/null  # peers.xml: free

history_open
e2e_probe click "$HISTORY_CLASS" "$HISTORY_TITLE" 104 >/dev/null  # Источники
e2e_check "the view's button reads the way back" "$(history_item 104)" "По дням"
sleep 1.5  # a look at the figures
xdotool mousemove 1 1
history_shot history-sources

# What the list shows, through the file of "Сохранить...".
e2e_probe click "$HISTORY_CLASS" "$HISTORY_TITLE" 103 >/dev/null
title='Сохранить источники платного трафика'
e2e_check "Сохранить...: the sources' save dialog" "$(e2e_probe shown '#32770' "$title" 10 | sed 's/.* title=//')" "$title"
e2e_probe set-text 1148 'C:\sources.csv' "$title" >/dev/null
e2e_probe press IDOK "$title" >/dev/null
e2e_probe gone '#32770' "$title" 10 >/dev/null
csv=$WINEPREFIX/drive_c/sources.csv
for _ in $(seq 1 20); do [ -s "$csv" ] && break; sleep 0.2; done
cp "$csv" "$E2E_ARTIFACTS/sources.csv" 2>/dev/null
e2e_check "the file: a byte-order mark, the header, networks in order, then programs" \
  "$(od -An -tx1 -N3 "$csv" | tr -d ' '); $(tr -d '\r' <"$csv" | sed '1s/^\xef\xbb\xbf//' | paste -sd '|')" \
  "efbbbf; Вид;Источник;Платный, байт;Доля, %|Сеть;203.0.113.0/24;300000;75,0|Сеть;198.18.7.0/24;100000;25,0|Программа;notepad.exe;300000;75,0|Программа;неизвестно;100000;25,0"
e2e_check "lines end in CR LF" "$(grep -c $'\r$' "$csv")" "$(wc -l <"$csv")"

# "Сделать бесплатной..." on the first network: asked, then in usr.xml.
usr=$WINEPREFIX/drive_c/lumvex/usr.xml
cp "$usr" "$E2E_ARTIFACTS/usr-before.xml"
read -r x y w h <<<"$(history_rect)"
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
sleep 0.3
xdotool key Home Down
sleep 0.3
e2e_probe click "$HISTORY_CLASS" "$HISTORY_TITLE" 105 >/dev/null
e2e_check "the question names the network" "$(e2e_box_text 10 | head -n 1)" "Сделать сеть 203.0.113.0/24 бесплатной?"
e2e_box_press IDYES
for _ in $(seq 1 20); do grep -q '203.0.113.0" mask="255.255.255.0" free' "$usr" && break; sleep 0.2; done
e2e_check "usr.xml ends with the network, free" "$(tr -d '\r' <"$usr" | tail -n 2 | paste -sd '|')" \
  '  <NET addr="203.0.113.0" mask="255.255.255.0" free="1"/>|</RANGES>'
e2e_check "the file before is kept as usr.xml.bak" "$(cmp -s "$E2E_ARTIFACTS/usr-before.xml" "$usr.bak" && echo same)" same
e2e_check "and nothing is left beside" "$([ -e "$usr.new" ] && echo left || echo none)" none
e2e_check "the program runs on" "$(e2e_running && echo yes)" yes

# Read again without a restart: with the Internet closed the network passes
# as a listed range, and its next bytes count as free.
e2e_menu_choose 0
for _ in $(seq 1 40); do [ "$(e2e_sim decide in 203.0.113.5 10.0.2.15 2)" = pass ] && break; sleep 0.25; done
e2e_check "closed, the network made free passes" "$(e2e_sim decide in 203.0.113.5 10.0.2.15 2)" pass
e2e_check "closed, the other paid network drops" "$(e2e_sim decide in 198.18.7.9 10.0.2.15 2)" drop
traffic_popup
traffic_wait_amounts 400000 120000 >/dev/null
traffic_feed --from 203.0.113.5 --size 1000 --count 10 --port 5353 >/dev/null
traffic_wait_amounts 400000 130000 >/dev/null
e2e_check "its next bytes count as free" \
  "$(traffic_amount_is "$(traffic_value paid)" 400000) $(traffic_amount_is "$(traffic_value free)" 130000)" "ok ok"
e2e_done
