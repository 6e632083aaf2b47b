#!/usr/bin/env bash
# "Выход": while closed it asks first (No keeps it running with the settings
# saved; Yes ends it with exit code 0, the tray icon gone and the filter
# interface deleted); while open it ends without a question. While the
# question is open a second "Выход" brings it to the front instead of asking
# again, and the end of the session still saves.
source "$(dirname "$0")/../../../scripts/e2e-lib"
e2e_setup quit
e2e_install
e2e_route 2 10.0.2.15
e2e_desktop
e2e_start
e2e_wait_window
e2e_check "the filter interface exists" "$(e2e_sim_wait interfaces 1)" 1
e2e_tray_icon 1 >/dev/null

e2e_menu_choose 4
e2e_check "closed: the question" "$(e2e_box_text 10)" "Вы действительно хотите отключить фильтрацию внешнего трафика?"
e2e_shot quit-question >/dev/null
e2e_check "closed: saved before the answer" "$(e2e_reg_get 'HKCU\Software\Lumvex' InetEnable)" 0x0

# The question's own loop still runs the tray menu.
question="class=#32770 title=Lumvex"
foreground_wait() {
  local i got
  for i in $(seq 1 50); do
    got=$(e2e_probe foreground)
    [ "$got" = "$1" ] && break
    sleep 0.1
  done
  echo "$got"
}
xdotool mousemove 400 100 click 1   # the desktop takes the foreground
e2e_check "the desktop in front" "$(foreground_wait "class=#32769 title=Lumvex - Wine desktop")" \
  "class=#32769 title=Lumvex - Wine desktop"
e2e_menu_choose 4
e2e_check "a second Выход brings the question to the front" "$(foreground_wait "$question")" "$question"
e2e_check "and asks no second question" "$(e2e_probe count '#32770' Lumvex)" 1
e2e_menu_choose 3.0
e2e_probe send "$E2E_CLASS" "$E2E_TITLE" WM_ENDSESSION 1 0 >/dev/null
e2e_check "the end of the session during the question saves" "$(e2e_reg_get 'HKCU\Software\Lumvex' AutoRun)" 0x1
e2e_check "and asks nothing" "$(e2e_probe count '#32770' Lumvex)" 1
e2e_menu_choose 3.0
e2e_box_press IDNO
e2e_probe gone '#32770' Lumvex 10 >/dev/null
e2e_check "No: still running" "$(e2e_running && e2e_probe find "$E2E_CLASS" "$E2E_TITLE" | cut -c1-5)" "hwnd="
e2e_check "No: the filter stays" "$(e2e_sim_value interfaces) $(e2e_tray_icon 1)" "1 1"

e2e_menu_choose 4
e2e_box_text 10 >/dev/null
# A menu command chosen while the question waits is kept by a Yes.
e2e_menu_choose 0
e2e_sim_wait passall 1 >/dev/null
e2e_box_press IDYES
e2e_wait_exit 20
e2e_check "Yes: exit code 0" "$E2E_RC" 0
e2e_check "Yes: the tray icon is gone" "$(e2e_tray_icon none 3)" none
e2e_check "Yes: the filter interface is deleted" "$(e2e_sim_value interfaces)" 0
e2e_check "Yes: the opening chosen during the question is saved" \
  "$(e2e_reg_get 'HKCU\Software\Lumvex' InetEnable)" 0x1

e2e_start
e2e_wait_window
e2e_sim_wait interfaces 1 >/dev/null
e2e_check "and opens at the next start" "$(e2e_sim_wait passall 1)" 1
e2e_menu_choose 4
e2e_wait_exit 20
e2e_check "open: ends without a question, exit code 0" "$E2E_RC" 0
e2e_check "open: the filter interface is deleted" "$(e2e_sim_value interfaces)" 0

# The Windows session ends while the question is open: saved, and ended.
e2e_start
e2e_wait_window
e2e_sim_wait passall 1 >/dev/null
e2e_menu_choose 0
e2e_sim_wait passall 0 >/dev/null
e2e_menu_choose 4
e2e_box_text 10 >/dev/null
e2e_menu_choose 3.0
e2e_wine wineboot --end-session >/dev/null
e2e_wait_exit 20
e2e_check "session ended during the question: the program ended" "$E2E_RC" 0
e2e_check "and saved what changed meanwhile" "$(e2e_reg_get 'HKCU\Software\Lumvex' AutoRun)" 0x1
e2e_check "and the autorun entry (Wine's Task Scheduler: a task, no Run value)" \
  "$(e2e_autorun_task) $(e2e_reg_get 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' Lumvex)" "1 "
e2e_done
