#!/usr/bin/env bash
# No receive-all socket: plain Wine (the stand-in off), and a socket, bind or
# SIO_RCVALL call that fails. Each time the program keeps running with its
# filter bound and says once that traffic cannot be counted; a later route
# change that fails the same way says nothing more. A socket that gets less
# receive buffer than asked for counts all the same, and a balloon says so
# once.
here=$(dirname "$0")
source "$here/../../../scripts/e2e-lib"
source "$here/trafficLib.sh"
e2e_setup uncounted
e2e_install
e2e_desktop

want=$'Не удалось включить приём пакетов интерфейса.\nТрафик не считается! Запустите программу от имени администратора.'
for mode in off fail-socket fail-bind fail-rcvall; do
  e2e_route 2 10.0.2.15
  e2e_sim rcvall "$mode"
  e2e_start
  e2e_wait_window
  e2e_check "$mode: the message" "$(e2e_box_text 20)" "$want"
  e2e_box_press IDOK
  e2e_check "$mode: still running, filter bound" "$(e2e_running && echo running) $(e2e_tray_icon 1)" "running 1"
  e2e_check "$mode: no receiver" "$(traffic_receivers)" ""
  e2e_route 3 10.0.3.20
  for _ in $(seq 1 25); do e2e_sim state | grep -q ' bound=3 ' && break; sleep 0.2; done
  e2e_check "$mode: a route change that fails again says nothing" "$(e2e_box_text 2)" none
  e2e_probe post "$E2E_CLASS" "$E2E_TITLE" WM_CLOSE >/dev/null
  e2e_box_text 10 >/dev/null && e2e_box_press IDYES
  e2e_wait_exit 20
  e2e_check "$mode: exit code 0" "$E2E_RC" 0
done
small=$'Система не дала буфер приёма пакетов нужного размера: при большой скорости часть трафика может остаться неучтённой.'
e2e_route 2 10.0.2.15
e2e_sim rcvall small-buffer
e2e_start
e2e_wait_window
e2e_check "small buffer: the balloon" "$(e2e_balloon 20)" "$small"
e2e_check "small buffer: no message box" "$(e2e_box_text 1)" none
e2e_check "small buffer: the receiver is there" "$(traffic_wait_receiver 10.0.2.15)" 10.0.2.15
traffic_feed --from 203.0.113.5 --size 1000 --count 10 >/dev/null
e2e_check "small buffer: counted all the same" "$(traffic_wait_saved 10000 0)" "paid=10000 free=0"
e2e_balloon_gone
e2e_route 3 10.0.3.20
e2e_check "small buffer: the next socket is there" "$(traffic_wait_receiver 10.0.3.20)" 10.0.3.20
e2e_check "small buffer: said once a run" "$(e2e_balloon 2)" none
e2e_probe post "$E2E_CLASS" "$E2E_TITLE" WM_CLOSE >/dev/null
e2e_box_text 10 >/dev/null && e2e_box_press IDYES
e2e_wait_exit 20
e2e_check "small buffer: exit code 0" "$E2E_RC" 0
e2e_sim rcvall on
e2e_done
