#!/usr/bin/env bash
# Where the popup opens: whole inside the work area, beside the taskbar (at
# the bottom, and a stand-in one at the top), and a remembered place that lies
# partly or wholly off the screen pulled back inside.
source "$(dirname "$0")/../../../scripts/e2e-lib"
e2e_setup popupPlace
e2e_install
e2e_route 2 10.0.2.15
e2e_desktop
e2e_start
e2e_wait_window
e2e_tray_icon 1 >/dev/null

popup=Трафик
# Left, top, right and bottom of the popup once shown.
popup_rect() {
  local x y w h
  e2e_probe shown '#32770' "$popup" 10 >/dev/null || { echo "not shown"; return; }
  read -r x y w h <<<"$(e2e_probe rect '#32770' "$popup")"
  echo "$x $y $((x + w)) $((y + h))"
}
# Closes the popup where it stands; a tray mouse-move opens the next one.
next_popup() {
  e2e_probe post '#32770' "$popup" WM_CLOSE >/dev/null
  e2e_probe gone '#32770' "$popup" 10 >/dev/null
  e2e_probe post "$E2E_CLASS" "$E2E_TITLE" WM_TRAYNOTIFY 139 WM_MOUSEMOVE >/dev/null
  popup_rect
}

read -r _ _ _ th <<<"$(e2e_probe rect Shell_TrayWnd -)"
e2e_check "the work area ends at the taskbar" "$(e2e_probe workarea)" "0 0 800 $((600 - th))"
read -r _ x y _ <<<"$(e2e_probe trayicon "$E2E_PROGRAM" | tr '=' ' ' | awk '{print $1, $4, $6, $8}')"
xdotool mousemove $((x + 8)) $((y + 8))
got=$(popup_rect)
read -r _ _ PW PH <<<"$(e2e_probe rect '#32770' "$popup")"
e2e_check "the first popup: bottom right, whole, above the taskbar" "$got" \
  "$((800 - PW - 5)) $((600 - th - PH - 5)) 795 $((600 - th - 5))"
e2e_shot popup-place-default >/dev/null

e2e_probe move '#32770' "$popup" 200 150 >/dev/null
e2e_check "moved to (200, 150): the next opens there" "$(next_popup)" "200 150 $((200 + PW)) $((150 + PH))"
e2e_probe move '#32770' "$popup" -3000 100 >/dev/null
e2e_check "moved off every screen to (-3000, 100): the next opens at the left edge" "$(next_popup)" \
  "0 100 $PW $((100 + PH))"
e2e_probe move '#32770' "$popup" 700 560 >/dev/null
e2e_check "moved half under the taskbar: the next opens whole above it" "$(next_popup)" \
  "$((800 - PW)) $((600 - th - PH)) 800 $((600 - th))"
e2e_probe move '#32770' "$popup" 5000 -4000 >/dev/null
e2e_check "moved far off to the top right: the next opens in that corner" "$(next_popup)" \
  "$((800 - PW)) 0 800 $PH"

# A new run (nothing remembered) with the taskbar at the top.
e2e_probe post '#32770' "$popup" WM_CLOSE >/dev/null
e2e_probe post "$E2E_CLASS" "$E2E_TITLE" WM_CLOSE >/dev/null
e2e_box_text 10 >/dev/null && e2e_box_press IDYES
e2e_wait_exit 20
(wine "$E2E_BIN/lumvex-probe.exe" taskbar 0 0 800 30 120 </dev/null >/dev/null 2>&1 &)
for i in $(seq 1 50); do [ "$(e2e_probe workarea)" = "0 30 800 570" ] && break; sleep 0.1; done
e2e_check "a taskbar at the top" "$(e2e_probe workarea)" "0 30 800 570"
e2e_start
e2e_wait_window
xdotool mousemove 790 15
e2e_probe post "$E2E_CLASS" "$E2E_TITLE" WM_TRAYNOTIFY 139 WM_MOUSEMOVE >/dev/null
e2e_check "taskbar at the top: the popup opens top right, below it" "$(popup_rect)" \
  "$((800 - PW - 5)) 35 795 $((35 + PH))"
e2e_shot popup-place-top >/dev/null
e2e_done
