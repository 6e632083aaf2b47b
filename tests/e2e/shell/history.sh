#!/usr/bin/env bash
# The history window over a month of days stored in the registry beforehand,
# with a budget: history.sh 96 | 144 | 192 (LogPixels). At every DPI a double
# click on the icon opens it at its size for that DPI, the heading, totals and
# budget read as the days say, a hovered bar gives its day's exact bytes, and
# the screenshots are kept (history-DPI.png, history-DPI-hover.png). At 96 DPI
# also: one window at a time, the month before and back, the month saved as
# CSV through the save dialog and checked line by line against the registry,
# the place kept across a close and a restart and brought back on screen, and
# fed traffic shown while it is open.
here=$(dirname "$0")
source "$here/../../../scripts/e2e-lib"
source "$here/../traffic/trafficLib.sh"
source "$here/historyLib.sh"
dpi=${1:-96}
# At 150 and 200 % a desktop like a screen of today's, so the window has its size.
[ "$dpi" != 96 ] && export E2E_DESKTOP_SIZE=1400x1000 LUMVEX_XVFB_SCREEN=1400x1000
e2e_setup "history$dpi"
if [ "$dpi" != 96 ]; then
  e2e_reg_set 'HKCU\Control Panel\Desktop' LogPixels REG_DWORD "$dpi"
  # The set-up's registry calls started the desktop at the template's size:
  # the next one takes this home's.
  wineserver -k
  wineserver -w
fi
e2e_install
e2e_route 2 10.0.2.15
e2e_desktop
history_seed
e2e_start
e2e_wait_window
traffic_wait_receiver 10.0.2.15 >/dev/null

months=(января февраля марта апреля мая июня июля августа сентября октября ноября декабря)
# The heading of the billing month that starts on $1, as the window writes it.
heading() {
  local first=$1 last fd fm fy ld lm ly text
  last=$(date -d "$first +1 month -1 day" +%Y-%m-%d)
  read -r fy fm fd <<<"$(date -d "$first" '+%Y %-m %-d')"
  read -r ly lm ld <<<"$(date -d "$last" '+%Y %-m %-d')"
  text=$fd
  [ "$fm$fy" != "$lm$ly" ] && text+=" ${months[fm - 1]}"
  [ "$fy" != "$ly" ] && text+=" $fy"
  echo "$text – $ld ${months[lm - 1]} $ly"
}
# "PAID FREE" of the stored days from $1 up to, not including, $2.
sums() {
  history_registry_days | awk -v from="$1" -v to="$2" '$1 >= from && $1 < to { p += $2; f += $3 }
    END { printf "%.0f %.0f\n", p, f }'
}
# Whether the totals line shows $1 $2 as the popup would.
totals_show() {
  local line paid free
  line=$(history_item 111)
  paid=$(sed -n 's/^За месяц: платный \([^,]*,[^,]*\), бесплатный .*/\1/p' <<<"$line")
  free=$(sed -n 's/.*, бесплатный \(.*\)$/\1/p' <<<"$line")
  echo "$(traffic_amount_is "$paid" "$1") $(traffic_amount_is "$free" "$2")"
}

history_open
e2e_check "$dpi: a double click opens the window" "$(e2e_probe count "$HISTORY_CLASS" "$HISTORY_TITLE")" 1
read -r _ _ w h <<<"$(history_rect)"
e2e_check "$dpi: it opens at its size for the DPI" "${w}x$h" "$((600 * dpi / 96))x$((420 * dpi / 96))"
next=$(date -d "$HISTORY_START +1 month" +%Y-%m-%d)
e2e_check "$dpi: the heading is the billing month" "$(history_item 110)" "$(heading "$HISTORY_START")"
read -r paid free <<<"$(sums "$HISTORY_START" "$next")"
e2e_check "$dpi: the totals are the month's stored days" "$(totals_show "$paid" "$free")" "ok ok"
e2e_check "$dpi: the budget line" "$(history_item 112 | sed -E 's/[0-9][0-9,]*(Б|К|М|Г)/N/g; s/на [0-9]+ дн/на D дн/')" \
  "Бюджет N: израсходовано N, осталось N — по N в день на D дн."
xdotool mousemove 1 1
sleep 0.5
history_shot "history-$dpi"

# A bar with paid traffic: its exact bytes, as stored.
for back in 3 4 5 6 7 8; do
  day=$(date -d "$back days ago" +%Y-%m-%d)
  read -r _ dpaid dfree <<<"$(history_registry_days | grep "^$day ")"
  [ "${dpaid:-0}" != 0 ] && break
done
line=$(history_hover "$day")
e2e_check "$dpi: the hovered bar's exact bytes" \
  "$(sed 's/\xc2\xa0//g; s/ ([^)]*)//g' <<<"$line")" \
  "$(date -d "$day" +%d.%m.%Y): платный $dpaid байт, бесплатный $dfree байт"
sleep 0.3
history_shot "history-$dpi-hover"

if [ "$dpi" = 96 ]; then
  history_open menu
  e2e_check "Прочее, История трафика...: still one window" "$(e2e_probe count "$HISTORY_CLASS" "$HISTORY_TITLE")" 1

  # The month before, by its button; back by the arrow key.
  previous=$(date -d "$HISTORY_START -1 month" +%Y-%m-%d)
  e2e_probe click "$HISTORY_CLASS" "$HISTORY_TITLE" 101 >/dev/null
  sleep 0.5
  e2e_check "« Назад: the month before" "$(history_item 110)" "$(heading "$previous")"
  read -r paid free <<<"$(sums "$previous" "$HISTORY_START")"
  e2e_check "the month before: its totals" "$(totals_show "$paid" "$free")" "ok ok"
  e2e_check "the month before: no days left to share" "$(history_item 112 | grep -c ' в день ')" 0
  history_shot history-96-earlier
  e2e_probe post "$HISTORY_CLASS" "$HISTORY_TITLE" 0x100 0x27 >/dev/null  # WM_KEYDOWN VK_RIGHT
  sleep 0.5
  e2e_check "the right arrow: this month again" "$(history_item 110)" "$(heading "$HISTORY_START")"

  # The month saved through the save dialog, then checked against the registry.
  e2e_probe click "$HISTORY_CLASS" "$HISTORY_TITLE" 103 >/dev/null
  e2e_check "Сохранить...: the save dialog" \
    "$(e2e_probe shown '#32770' 'Сохранить историю трафика' 10 | sed 's/.* title=//')" "Сохранить историю трафика"
  e2e_check "the suggested name" "$(e2e_probe items '#32770' 'Сохранить историю трафика' 1148 | sed 's/^1148=//')" \
    "lumvex-$HISTORY_START.csv"
  e2e_probe set-text 1148 'C:\history-96.csv' 'Сохранить историю трафика' >/dev/null
  e2e_probe press IDOK 'Сохранить историю трафика' >/dev/null
  e2e_probe gone '#32770' 'Сохранить историю трафика' 10 >/dev/null
  csv=$WINEPREFIX/drive_c/history-96.csv
  for _ in $(seq 1 20); do [ -s "$csv" ] && break; sleep 0.2; done
  cp "$csv" "$E2E_ARTIFACTS/history-96.csv" 2>/dev/null
  e2e_check "the file starts with a byte-order mark and the header" "$(head -n 1 "$csv" | od -An -tx1 | tr -d ' \n' | head -c 6) $(head -n 1 "$csv" | tr -d '\r' | sed 's/^\xef\xbb\xbf//')" \
    "efbbbf Дата;Платный, байт;Бесплатный, байт"
  expected=$(history_registry_days | awk -v from="$HISTORY_START" -v today="$(date +%Y-%m-%d)" '
    { p[$1] = $2; f[$1] = $3 }
    END { cmd = "date -d " from " +%s"; cmd | getline t; close(cmd)
          for (d = t; ; d += 86400) {
            cmd = "date -d @" d " +%Y-%m-%d"; cmd | getline day; close(cmd)
            printf "%s;%s;%s\n", day, (day in p) ? p[day] : 0, (day in f) ? f[day] : 0
            if (day == today) break } }')
  e2e_check "every line is its day as the registry has it, up to today" \
    "$(tail -n +2 "$csv" | tr -d '\r' | diff <(echo "$expected") - && echo same)" same
  e2e_check "lines end in CR LF" "$(grep -c $'\r$' "$csv") $(wc -l <"$csv")" "$(wc -l <"$csv") $(wc -l <"$csv")"

  # Moved and resized, closed and opened: where it was; after a restart too.
  e2e_probe move "$HISTORY_CLASS" "$HISTORY_TITLE" 30 40 560 400 >/dev/null
  e2e_probe post "$HISTORY_CLASS" "$HISTORY_TITLE" WM_CLOSE >/dev/null
  e2e_probe gone "$HISTORY_CLASS" "$HISTORY_TITLE" 10 >/dev/null
  history_open
  e2e_check "opened again where it was" "$(history_rect)" "30 40 560 400"
  e2e_menu_choose 4
  e2e_box_text 10 >/dev/null && e2e_box_press IDYES
  e2e_wait_exit 20
  e2e_check "the place is kept beside the settings" \
    "$(e2e_reg_get 'HKCU\Software\Lumvex' HistoryWindow | cut -c1-32)" "1E000000280000003002000090010000"
  e2e_start
  e2e_wait_window
  history_open
  e2e_check "after a restart too" "$(history_rect)" "30 40 560 400"
  e2e_probe post "$HISTORY_CLASS" "$HISTORY_TITLE" WM_CLOSE >/dev/null
  e2e_probe gone "$HISTORY_CLASS" "$HISTORY_TITLE" 10 >/dev/null
  # A place on a monitor no longer there: back on the desktop, whole.
  e2e_reg_set 'HKCU\Software\Lumvex' HistoryWindow REG_BINARY 7017000030F8FFFF300200009001000060000000
  history_open
  read -r x y w h <<<"$(history_rect)"
  e2e_check "a place off the screen comes back on it" \
    "$((x >= 0 && y >= 0 && x + w <= 800 && y + h <= 600)) ${w}x$h" "1 560x400"

  # Paid bytes come in while it is open: its totals follow within seconds.
  read -r paid free <<<"$(sums "$HISTORY_START" "$next")"
  traffic_wait_receiver 10.0.2.15 >/dev/null
  e2e_menu_choose 0  # the Internet open, so the bytes are paid ones let in
  traffic_feed --from 203.0.113.5 --size 1000 --count 500 >/dev/null
  for _ in $(seq 1 20); do
    [ "$(totals_show $((paid + 500000)) "$free")" = "ok ok" ] && break
    sleep 0.5
  done
  e2e_check "fed paid traffic shows while it is open" "$(totals_show $((paid + 500000)) "$free")" "ok ok"
fi
e2e_done
