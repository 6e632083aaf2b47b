#!/usr/bin/env bash
# The timed opening: minutes chosen in the tray menu open the Internet (the
# pass-all pair on the simulated interface, icon 2) and the minute ticks
# (WM_TIMER, id 10) count them down; the tick that leaves one minute says so
# in a balloon.
source "$(dirname "$0")/../../../scripts/e2e-lib"
e2e_setup timed
e2e_install
e2e_route 2 10.0.2.15
e2e_desktop
e2e_start
e2e_wait_window
e2e_sim_wait interfaces 1 >/dev/null

ticks() { e2e_probe send "$E2E_CLASS" "$E2E_TITLE" WM_TIMER "${2:-10}" 0 "$1" >/dev/null; }
passall() { e2e_sim_value passall; }

e2e_menu_choose 1.1   # "5 мин" from closed
e2e_check "5 мин: the pass-all pair" "$(e2e_sim_wait passall 1)" 1
e2e_check "5 мин: icon 2" "$(e2e_tray_icon 2)" 2
e2e_check "a tick of another timer is answered with 0" \
  "$(e2e_probe send "$E2E_CLASS" "$E2E_TITLE" WM_TIMER 11 0 3)" result=0
e2e_check "and changes nothing" "$(passall)" 1
ticks 4
e2e_check "5 мин: open after four ticks" "$(passall)" 1
e2e_check "5 мин: the tick that leaves one minute says so" "$(e2e_balloon)" \
  "Через минуту Интернет будет отключён. Продлить: «Добавить» в меню."
e2e_balloon_gone  # it would cover the menu
e2e_check "5 мин: four ticks later the menu reads 1 мин" \
  "$(e2e_menu_compare "*Интернет (1 мин)|Добавить>1 мин;5 мин;15 мин;30 мин|-|Прочее>Автозапуск;Бюджет трафика...;История трафика...;Проверка системы...;Перечитать диапазоны|Выход" timed-menu-1-left)" same
ticks 1
e2e_check "5 мин: the fifth tick closes" "$(passall)" 0
e2e_check "closed again: icon 1" "$(e2e_tray_icon 1)" 1
ticks 2
e2e_check "ticks while closed change nothing" "$(passall)" 0

e2e_menu_choose 1.1   # "5 мин", then two ticks: 3 left
ticks 2
e2e_menu_choose 1.2   # "15 мин": 18 left
e2e_check "15 мин with 3 left: open" "$(passall)" 1
ticks 17
e2e_check "15 мин with 3 left: open after 17 ticks" "$(passall)" 1
ticks 1
e2e_check "15 мин with 3 left: the 18th tick closes" "$(passall)" 0

e2e_menu_choose 1.3   # "30 мин", one tick, then "Интернет"
ticks 1
e2e_menu_choose 0
e2e_check "Интернет during a countdown closes at once" "$(e2e_sim_wait passall 0)" 0
ticks 30
e2e_check "the cancelled countdown leaves it closed" "$(passall)" 0
e2e_check "icon 1 after the countdown" "$(e2e_tray_icon 1)" 1

e2e_menu_choose 0     # open for good, then "Отключить через..." "1 мин"
e2e_sim_wait passall 1 >/dev/null
e2e_menu_choose 1.0
e2e_check "1 мин while open: still open" "$(passall)" 1
ticks 1
e2e_check "1 мин while open: the first tick closes" "$(passall)" 0
e2e_done
