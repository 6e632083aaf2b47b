#!/usr/bin/env bash
# Today's values in the registry spoilt beforehand, through whole runs: with
# today's value a DWORD and the nine beside it strings, the paid bytes fed go
# to a value of their own that the next run reads, as the warning says; with
# all hundred spoilt, the warning says plainly that the bytes cannot be kept.
here=$(dirname "$0")
source "$here/../../../scripts/e2e-lib"
source "$here/../traffic/trafficLib.sh"
source "$here/historyLib.sh"
e2e_setup historyValues
e2e_install
e2e_route 2 10.0.2.15
e2e_desktop

today=$(date +%Y-%m-%d)
shown=$(date +%d.%m.%Y)
# "PAID FREE" of one stored value, or "none".
stored() {
  local hex
  hex=$(e2e_reg_get "$HISTORY_TRAFFIC" "$1")
  python3 -c 'import struct, sys
b = bytes.fromhex(sys.argv[1])
print("%d %d" % struct.unpack("<QQ", b) if len(b) == 16 else "none")' "${hex:-}"
}
quit() {  # "Выход", answering Yes when asked
  e2e_menu_choose 4
  e2e_box_text 3 >/dev/null && e2e_box_press IDYES
  e2e_wait_exit 20
}
# The month's paid bytes as the history window shows them: "ok" when they are $1.
month_paid_is() {
  local line
  history_open
  line=$(history_item 111)
  e2e_probe post "$HISTORY_CLASS" "$HISTORY_TITLE" WM_CLOSE >/dev/null
  e2e_probe gone "$HISTORY_CLASS" "$HISTORY_TITLE" 10 >/dev/null
  traffic_amount_is "$(sed -n 's/^За месяц: платный \(.*\), бесплатный .*/\1/p' <<<"$line")" "$1"
}
beside="Не удалось прочитать трафик за $shown в реестре. Значение оставлено как есть, а новый трафик этого дня\
 записывается рядом с ним и тоже учитывается."

e2e_reg_set "$HISTORY_TRAFFIC" "$today" REG_DWORD 5
for part in 1 2 3 4 5 6 7 8 9; do e2e_reg_set "$HISTORY_TRAFFIC" "$today.$part" REG_SZ spoilt; done
e2e_start
e2e_wait_window
e2e_check "ten values spoilt: the warning" "$(e2e_box_text 10)" "$beside"
e2e_box_press IDOK
traffic_wait_receiver 10.0.2.15 >/dev/null
e2e_menu_choose 0  # the Internet open, so the bytes are paid ones let in
traffic_feed --from 203.0.113.5 --size 1000 --count 4 >/dev/null
for _ in $(seq 1 20); do [ "$(month_paid_is 4000)" = ok ] && break; sleep 0.5; done
e2e_check "the month shows the fed bytes" "$(month_paid_is 4000)" ok
quit
e2e_check "at exit they are written to a value of their own" "$(stored "$today.10")" "4000 0"
e2e_check "the spoilt values stay as they were" \
  "$(e2e_reg_get "$HISTORY_TRAFFIC" "$today") $(e2e_reg_get "$HISTORY_TRAFFIC" "$today.9")" "0x5 spoilt"
e2e_start
e2e_wait_window
e2e_box_text 10 >/dev/null && e2e_box_press IDOK
e2e_check "the next run counts them" "$(month_paid_is 4000)" ok
quit

# All hundred spoilt: no promise that the bytes are kept.
reg=$LUMVEX_WINE_HOME/spoilt.reg
printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' '[HKEY_CURRENT_USER\Software\Lumvex\Traffic]' \
  "\"$today\"=dword:00000005" >"$reg"
for part in $(seq 1 99); do printf '"%s.%s"="spoilt"\r\n' "$today" "$part" >>"$reg"; done
e2e_wine regedit /S "$(winepath -w "$reg" 2>/dev/null)" >/dev/null
e2e_start
e2e_wait_window
e2e_check "a hundred values spoilt: the warning says the bytes will be lost" "$(e2e_box_text 10)" \
  "Не удалось прочитать трафик за $shown в реестре — ни само значение, ни значения рядом с ним. Новый трафик\
 этого дня учитывается, пока программа работает, но сохранить его некуда: после выхода он будет потерян.\
 Удалите одно из значений этого дня в разделе реестра HKEY_CURRENT_USER\\Software\\Lumvex\\Traffic, и программа\
 запишет трафик туда."
e2e_box_press IDOK
quit
e2e_done
