#!/usr/bin/env bash
# At 150 % (LogPixels 144) the DPI-aware program draws the popup and its pin
# button at the larger size instead of being stretched: the popup is about
# 1.5 times the size of the 96 DPI one of the code-page run (cp1251-popup.png).
# The screenshots (dpi144-popup.png, dpi144-tray.png) are kept.
source "$(dirname "$0")/../../../scripts/e2e-lib"
e2e_setup dpi144
e2e_reg_set 'HKCU\Control Panel\Desktop' LogPixels REG_DWORD 144
e2e_install
e2e_route 2 10.0.2.15
e2e_desktop
e2e_start
e2e_wait_window
e2e_tray_icon >/dev/null

# A tray mouse-move and a left click with the cursor at rest show the popup at once.
xdotool mousemove 300 200
e2e_probe post "$E2E_CLASS" "$E2E_TITLE" WM_TRAYNOTIFY 139 WM_MOUSEMOVE >/dev/null
e2e_probe post "$E2E_CLASS" "$E2E_TITLE" WM_TRAYNOTIFY 139 WM_LBUTTONUP >/dev/null
e2e_check "144 DPI: the popup shows" "$(e2e_probe shown '#32770' 'Трафик' 10 | sed 's/.* title=//')" Трафик
sleep 1
read -r px py pw ph <<<"$(e2e_probe rect '#32770' 'Трафик')"
e2e_shot dpi144-popup "${pw}x${ph}+$px+$py" >/dev/null
read -r tx ty tw th <<<"$(e2e_probe rect Shell_TrayWnd -)"
e2e_shot dpi144-tray "$((tw / 3))x$th+$((tx + tw - tw / 3))+$ty" >/dev/null

ref=$E2E_ARTIFACTS/cp1251-popup.png
if [ -f "$ref" ]; then
  read -r w96 h96 <<<"$(identify -format '%w %h' "$ref")"
  # Frame and caption metrics round, so allow 1.4 to 1.6.
  scaled() { (( $1 * 10 >= $2 * 14 && $1 * 10 <= $2 * 16 )) && echo yes || echo "no: $1 against $2"; }
  e2e_check "144 DPI: the popup is 1.5 times as wide" "$(scaled "$pw" "$w96")" yes
  e2e_check "144 DPI: the popup is 1.5 times as high" "$(scaled "$ph" "$h96")" yes
else
  e2e_check "144 DPI: the 96 DPI popup to compare with" missing present
fi
e2e_done
