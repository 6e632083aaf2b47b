# Helpers for the history window's tests, on top of scripts/e2e-lib.
#
#   history_seed [MB]        a billing month with today about its 20th day and
#                            the month before it, with a budget of MB megabytes
#                            (default 1536; 0 none), stored in the registry
#                            before the start; sets HISTORY_START (the month's
#                            first day, YYYY-MM-DD) and HISTORY_BILLING_DAY
#   history_registry_days    "YYYY-MM-DD PAID FREE" for each day value stored, sorted
#   history_open [how]       open the window by a double click on the icon (or
#                            "menu": Прочее, История трафика...) and wait for it
#   history_items ID...      the texts of its controls: ID=TEXT
#   history_item ID          one of them
#   history_rect             its rectangle: X Y W H
#   history_shot NAME        screenshot of the window into the artifacts
#   history_hover YYYY-MM-DD the pointer on that day's bar; prints the day line
HISTORY_CLASS=Lumvex_history
HISTORY_TITLE='История трафика'
HISTORY_TRAFFIC='HKCU\Software\Lumvex\Traffic'
HISTORY_MB=1048576

# Some days paid and free, some free only, a few with nothing; odd byte
# counts, so that a file that rounded would show.
history_seed() {
  local budget=${1:-1536} bd i back date paid free reg=$LUMVEX_WINE_HOME/history.reg
  bd=$(date -d '19 days ago' +%-d)
  ((bd > 28)) && bd=28
  for ((back = 0; back < 40; back++)); do
    [ "$(date -d "$back days ago" +%-d)" = "$bd" ] && break
  done
  HISTORY_BILLING_DAY=$bd
  HISTORY_START=$(date -d "$back days ago" +%Y-%m-%d)
  printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' '[HKEY_CURRENT_USER\Software\Lumvex]' \
    "\"BillingDay\"=dword:$(printf %08x "$bd")" "\"BudgetMB\"=dword:$(printf %08x "$budget")" '' \
    '[HKEY_CURRENT_USER\Software\Lumvex\Traffic]' >"$reg"
  for ((i = back + 31; i >= 0; i--)); do
    date=$(date -d "$i days ago" +%Y-%m-%d)
    case $((i % 9)) in
      4) continue ;;                                       # nothing that day
      1 | 6) paid=0 ;;                                     # free only
      *) paid=$(((8 + i * 53 % 70) * HISTORY_MB + i * 12345)) ;;
    esac
    free=$(((20 + i * 29 % 120) * HISTORY_MB + i * 777))
    printf '"%s"=hex:%s\r\n' "$date" "$(e2e_day_value "$paid" "$free" | sed 's/../&,/g; s/,$//')" >>"$reg"
  done
  e2e_wine regedit /S "$(winepath -w "$reg" 2>/dev/null)" >/dev/null
}

history_registry_days() {
  e2e_wine reg query "$HISTORY_TRAFFIC" | awk '$2 == "REG_BINARY" { print $1, $3 }' | sort |
    while read -r date hex; do
      local paid= free= k
      for ((k = 14; k >= 0; k -= 2)); do paid+=${hex:k:2}; done
      for ((k = 30; k >= 16; k -= 2)); do free+=${hex:k:2}; done
      echo "$date $((16#$paid)) $((16#$free))"
    done
}

history_open() {
  if [ "${1:-}" = menu ]; then
    e2e_menu_choose 3.2
  else
    e2e_probe post "$E2E_CLASS" "$E2E_TITLE" WM_TRAYNOTIFY 139 0x203 >/dev/null
  fi
  e2e_probe shown "$HISTORY_CLASS" "$HISTORY_TITLE" 10 >/dev/null
}

history_items() { e2e_probe items "$HISTORY_CLASS" "$HISTORY_TITLE" "$@"; }
history_item() { history_items "$1" | sed -n "s/^$1=//p"; }
history_rect() { e2e_probe rect "$HISTORY_CLASS" "$HISTORY_TITLE"; }

history_shot() {
  local x y w h
  read -r x y w h <<<"$(history_rect)"
  e2e_shot "$1" "${w}x${h}+$x+$y" >/dev/null
}

# The day under the pointer moves with it from left to right: a search over
# the plot's width at its middle height finds the wanted day's bar.
history_hover() {
  local want=$1 x y w h lo hi mid line got
  read -r x y w h <<<"$(history_rect)"
  local row=$((y + h / 2)) target
  target=$(date -d "$want" +%s)
  lo=$x hi=$((x + w))
  for _ in $(seq 1 14); do
    ((hi - lo <= 1)) && break
    mid=$(((lo + hi) / 2))
    xdotool mousemove "$mid" "$row"
    sleep 0.2
    line=$(history_item 113)
    got=$(sed -n 's/^\([0-9][0-9]\)\.\([0-9][0-9]\)\.\([0-9]\{4\}\):.*/\3-\2-\1/p' <<<"$line")
    if [ -z "$got" ]; then
      # Left of the plot (the scale) or right of the days that have come.
      if ((mid < x + w / 4)); then lo=$mid; else hi=$mid; fi
      continue
    fi
    [ "$got" = "$want" ] && break
    if (($(date -d "$got" +%s) < target)); then lo=$mid; else hi=$mid; fi
  done
  history_item 113
}
