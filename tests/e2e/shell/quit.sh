#!/usr/bin/env bash
# "Выход": while closed it asks first (No keeps it running with the settings
# saved; Yes ends it with exit code 0, the tray icon gone and the filter
# interface deleted); while open it ends without a question.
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
e2e_box_press IDNO
e2e_probe gone '#32770' Lumvex 10 >/dev/null
e2e_check "No: still running" "$(e2e_running && e2e_probe find "$E2E_CLASS" "$E2E_TITLE" | cut -c1-5)" "hwnd="
e2e_check "No: the filter stays" "$(e2e_sim_value interfaces) $(e2e_tray_icon 1)" "1 1"

e2e_menu_choose 4
e2e_box_text 10 >/dev/null
e2e_box_press IDYES
e2e_wait_exit 20
e2e_check "Yes: exit code 0" "$E2E_RC" 0
e2e_check "Yes: the tray icon is gone" "$(e2e_tray_icon none 3)" none
e2e_check "Yes: the filter interface is deleted" "$(e2e_sim_value interfaces)" 0

e2e_start
e2e_wait_window
e2e_sim_wait interfaces 1 >/dev/null
e2e_menu_choose 0
e2e_check "Интернет opens" "$(e2e_sim_wait passall 1)" 1
e2e_menu_choose 4
e2e_wait_exit 20
e2e_check "open: ends without a question, exit code 0" "$E2E_RC" 0
e2e_check "open: the filter interface is deleted" "$(e2e_sim_value interfaces)" 0
e2e_done
