#!/usr/bin/env bash
# What the user sees: hovering the tray icon brings up the popup; a right
# click opens the menu with its texts and check marks for each state, drawn
# exactly like a reference menu built with the expected texts.
source "$(dirname "$0")/../../../scripts/e2e-lib"
e2e_setup popupMenu
e2e_install
e2e_route 2 10.0.2.15
e2e_desktop
e2e_start
e2e_wait_window
e2e_tray_icon 1 >/dev/null

e2e_probe post "$E2E_CLASS" "$E2E_TITLE" WM_TRAYNOTIFY 139 WM_LBUTTONUP >/dev/null
e2e_check "a left click before any hover shows no popup" "$(e2e_probe shown '#32770' 'Трафик' 2)" none

minutes='1 мин;5 мин;15 мин;30 мин'
e2e_check "closed: the menu" \
  "$(e2e_menu_compare "Интернет|Включить на...>$minutes|-|Прочее>Автозапуск;Бюджет трафика...;История трафика...;Проверка системы...;Перечитать диапазоны|Выход" menu-closed 1)" same
# The picture for the documentation: the menu with its first submenu, beside the tray.
if e2e_menu_open; then
  read -r mx my _ _ <<<"$E2E_MENU_RECT"
  read -r px py <<<"$(e2e_menu_point "$E2E_MENU_RECT" 1 "${E2E_MENU[@]}")"
  xdotool mousemove "$px" "$py"
  sleep 0.5
  read -r sx sy _ _ <<<"$(e2e_menus | grep -vx "$E2E_MENU_RECT" | head -n 1)"
  x=$((${sx:-$mx} < mx ? ${sx:-$mx} : mx)) y=$((${sy:-$my} < my ? ${sy:-$my} : my))
  x=$((x > 8 ? x - 8 : 0)) y=$((y > 8 ? y - 8 : 0))
  e2e_shot tray-menu "$((800 - x))x$((600 - y))+$x+$y" >/dev/null
  e2e_menu_close
fi
e2e_menu_choose 3.0
e2e_check "autorun on: checked" \
  "$(e2e_menu_compare "Интернет|Включить на...>$minutes|-|Прочее>*Автозапуск;Бюджет трафика...;История трафика...;Проверка системы...;Перечитать диапазоны|Выход" menu-autorun 3)" same
e2e_menu_choose 0
e2e_sim_wait passall 1 >/dev/null
e2e_check "open: the menu" \
  "$(e2e_menu_compare "*Интернет|Отключить через...>$minutes|-|Прочее>*Автозапуск;Бюджет трафика...;История трафика...;Проверка системы...;Перечитать диапазоны|Выход" menu-open 1)" same
e2e_menu_choose 1.3
e2e_menu_choose 1.1
e2e_check "timed, 35 minutes: the menu" \
  "$(e2e_menu_compare "*Интернет (35 мин)|Добавить>$minutes|-|Прочее>*Автозапуск;Бюджет трафика...;История трафика...;Проверка системы...;Перечитать диапазоны|Выход" menu-timed 1)" same

# The popup: the mouse rests on the icon.
read -r _ x y _ <<<"$(e2e_probe trayicon "$E2E_PROGRAM" | tr '=' ' ' | awk '{print $1, $4, $6, $8}')"
xdotool mousemove $((x + 8)) $((y + 8))
popup=$(e2e_probe shown '#32770' 'Трафик' 10)
e2e_check "hovering the icon shows the popup" "$(sed 's/hwnd=[^ ]* //; s/ pid=[0-9]*//' <<<"$popup")" "visible=1 title=Трафик"
sleep 1.5
read -r px py pw ph <<<"$(e2e_probe rect '#32770' 'Трафик')"
e2e_shot popup "$((800 - px))x$((600 - py))+$px+$py" >/dev/null
xdotool mousemove 300 200
e2e_check "the popup fades once the mouse has left" "$(e2e_probe gone '#32770' 'Трафик' 15)" gone
e2e_done
