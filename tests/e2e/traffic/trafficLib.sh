# Helpers for the counting tests, on top of scripts/e2e-lib: the popup's four
# values, amounts read back as bytes, and the receive-all stand-in's sockets.
#
#   traffic_popup            hover the tray icon until the popup shows, then pin it
#   traffic_values           "paid=A paidRate=R free=A freeRate=R" from items 10 20 11 21
#   traffic_value KEY        one of them
#   traffic_amount_is TEXT BYTES   "ok" when the formatter shows BYTES as TEXT, else what TEXT means
#   traffic_wait_amounts PAID FREE [S]  wait until both amounts show those bytes; prints the values
#   traffic_wait_receiver ADDR|none [S]  wait until the stand-in lists exactly that receiver
#   traffic_feed ARGS...     lumvex-sim traffic ARGS (its report on stdout)
#   traffic_open             open the Internet from the tray menu, once the filter is bound
#   traffic_saved            "paid=N free=N": today's bytes as the program's 5-minute save writes them
#   traffic_wait_saved PAID FREE [S]  save again until they are those bytes; prints the last

traffic_popup() {
  local x y
  read -r _ x y _ <<<"$(e2e_probe trayicon "$E2E_PROGRAM" | tr '=' ' ' | awk '{print $1, $4, $6, $8}')"
  xdotool mousemove $((x + 8)) $((y + 8))
  e2e_probe shown '#32770' 'Трафик' 10 >/dev/null || return 1
  # Pinned as by its caption button, so that nothing a test does makes it fade.
  e2e_probe post '#32770' 'Трафик' 1214 1 0 >/dev/null
}

traffic_values() {
  e2e_probe items '#32770' 'Трафик' 10 20 11 21 |
    awk -F= '{ v[$1] = substr($0, index($0, "=") + 1) }
             END { printf "paid=%s paidRate=%s free=%s freeRate=%s\n", v[10], v[20], v[11], v[21] }'
}

traffic_value() { traffic_values | tr ' ' '\n' | sed -n "s/^$1=//p"; }

# The formatter keeps five significant digits (four below 10, cut rather
# than rounded) of the amount in its unit, so TEXT stands for the byte counts
# within half a last digit below and one last digit above its value.
traffic_amount_is() {
  local text=$1 bytes=$2
  if [ "$text" = нет ]; then
    [ "$bytes" = 0 ] && echo ok || echo "нет (0 bytes)"
    return
  fi
  awk -v t="$text" -v b="$bytes" 'BEGIN {
    n = split("Б К М Г Т", units, " "); scale = 1; unit = ""
    for (i = 1; i <= n; i++) if (substr(t, length(t) - length(units[i]) + 1) == units[i]) { unit = units[i]; break }
    if (unit == "") { print t " (not an amount)"; exit }
    for (k = 1; k < i; k++) scale *= 1024
    num = substr(t, 1, length(t) - length(unit)); split(num, parts, ",")
    step = 10 ^ -length(parts[2]); value = (parts[1] "." parts[2]) + 0
    low = (value - step / 2) * scale; high = (value + step) * scale
    if (b >= low && b < high) print "ok"; else printf "%s (%.0f bytes)\n", t, value * scale
  }'
}

traffic_wait_amounts() {
  local paid=$1 free=$2 secs=${3:-10} i values
  for i in $(seq 1 $((secs * 2))); do
    values=$(traffic_values)
    [ "$(traffic_amount_is "$(sed 's/.*paid=\([^ ]*\).*/\1/' <<<"$values")" "$paid")" = ok ] &&
      [ "$(traffic_amount_is "$(sed 's/.*free=\([^ ]*\).*/\1/' <<<"$values")" "$free")" = ok ] && break
    sleep 0.5
  done
  echo "$values"
}

traffic_receivers() { e2e_sim rcvall | sed -n 's/^receiver=\([^ ]*\).*/\1/p' | tr '\n' ' ' | sed 's/ $//'; }

traffic_wait_receiver() {
  local want=$1 secs=${2:-10} i got
  [ "$want" = none ] && want=
  for i in $(seq 1 $((secs * 5))); do
    got=$(traffic_receivers)
    [ "$got" = "$want" ] && break
    sleep 0.2
  done
  echo "${got:-none}"
}

traffic_feed() { e2e_sim traffic "$@"; }

# The receivers come before the filter is bound, and an opening before it has
# nothing to open: the filter's icon first, closed or (as the last run left
# it) open already.
traffic_open() {
  local i icon
  for i in $(seq 1 50); do
    icon=$(e2e_tray_icon)
    [ "$icon" = 1 ] || [ "$icon" = 2 ] && break
    sleep 0.2
  done
  [ "$icon" = 2 ] || e2e_menu_choose 0
}

traffic_saved() {
  local hex
  e2e_probe send "$E2E_CLASS" "$E2E_TITLE" WM_TIMER 13 >/dev/null
  hex=$(e2e_reg_get 'HKCU\Software\Lumvex\Traffic' "$(date +%Y-%m-%d)")
  python3 -c 'import struct, sys
b = bytes.fromhex(sys.argv[1])
print("paid=%d free=%d" % struct.unpack("<QQ", b) if len(b) == 16 else "paid=0 free=0")' "${hex:-}"
}

traffic_wait_saved() {
  local want="paid=$1 free=$2" secs=${3:-10} i got
  for i in $(seq 1 $((secs * 2))); do
    got=$(traffic_saved)
    [ "$got" = "$want" ] && break
    sleep 0.5
  done
  echo "$got"
}
