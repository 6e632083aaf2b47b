#!/usr/bin/env bash
# Settings and autorun through whole runs: the first run without a key,
# values of another size than 4 bytes, a stored "InetEnable" of 5,
# "InternetAddr" carried unchanged, the Run-key entry written and removed
# (only when it is ours), the save at the end of the Windows session, a save
# into a key that takes no values, and a timed opening stored as closed.
source "$(dirname "$0")/../../../scripts/e2e-lib"
e2e_setup settings
e2e_install
e2e_route 2 10.0.2.15
e2e_desktop

key='HKCU\Software\Lumvex'
run='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
quit_closed() {  # "Выход" while closed, answered Yes
  e2e_menu_choose 4
  e2e_box_text 10 >/dev/null && e2e_box_press IDYES
  e2e_wait_exit 20
}

# First run: no settings key, and a Run entry of an install elsewhere.
e2e_reg_set "$run" Lumvex REG_SZ '"C:\old\lumvex.exe"'
e2e_start
e2e_wait_window
e2e_check "first run: Internet closed" "$(e2e_sim_wait passall 0)" 0
e2e_check "first run: icon 1" "$(e2e_tray_icon 1)" 1
quit_closed
e2e_check "first run: exit code 0" "$E2E_RC" 0
e2e_check "first run: saved values" \
  "$(e2e_reg_get "$key" InetEnable) $(e2e_reg_get "$key" InternetAddr) $(e2e_reg_get "$key" AutoRun)" "0x0 0x0 0x0"
e2e_check "first run: another program's Run entry stays" "$(e2e_reg_get "$run" Lumvex)" '"C:\old\lumvex.exe"'

# Values of 1, 2 and 8 bytes and a string count as missing: closed, and the
# reserved one stays as stored; our own Run entry (another letter case) goes.
e2e_reg_set "$key" InetEnable REG_BINARY 01
e2e_reg_set "$key" AutoRun REG_SZ 1
e2e_reg_set "$key" InternetAddr REG_BINARY 1122334455667788
e2e_reg_set "$run" Lumvex REG_SZ "\"$(tr 'a-z' 'A-Z' <<<"$E2E_PROGRAM")\""
e2e_start
e2e_wait_window
e2e_check "1-byte InetEnable: the Internet stays closed" "$(e2e_sim_wait passall 0)" 0
e2e_check "1-byte InetEnable: icon 1" "$(e2e_tray_icon 1)" 1
quit_closed
e2e_check "odd sizes: saved values" \
  "$(e2e_reg_get "$key" InetEnable) $(e2e_reg_get "$key" AutoRun) $(e2e_reg_get "$key" InternetAddr)" \
  "0x0 0x0 1122334455667788"
e2e_check "odd sizes: our Run entry is removed" "$(e2e_reg_get "$run" Lumvex)" ""

# "InetEnable" 5 reads as on; "InternetAddr" comes back as stored; autorun
# switched on in the menu reaches the Run key at the close.
e2e_reg_set "$key" InetEnable REG_DWORD 5
e2e_reg_set "$key" InternetAddr REG_DWORD 0x8badf00d
e2e_start
e2e_wait_window
e2e_check "InetEnable 5: the Internet opens at start" "$(e2e_sim_wait passall 1)" 1
e2e_check "InetEnable 5: icon 2" "$(e2e_tray_icon 2)" 2
e2e_menu_choose 3.0
e2e_check "autorun toggled: the Run key waits for the save" "$(e2e_reg_get "$run" Lumvex)" ""
e2e_menu_choose 4
e2e_wait_exit 20
e2e_check "open: Выход ends without a question, exit code 0" "$E2E_RC" 0
e2e_check "open: saved values" \
  "$(e2e_reg_get "$key" InetEnable) $(e2e_reg_get "$key" InternetAddr) $(e2e_reg_get "$key" AutoRun)" "0x1 0x8badf00d 0x1"
# Wine has a Task Scheduler 2.0: the logon task takes the Run value's place.
e2e_check "autorun on: a logon task, no Run value" "$(e2e_autorun_task) $(e2e_reg_get "$run" Lumvex)" "1 "

# Autorun switched off, then the end of the Windows session: saved, no
# question, the program keeps running.
e2e_start
e2e_wait_window
e2e_check "restart: the Internet is open again" "$(e2e_sim_wait passall 1)" 1
e2e_menu_choose 3.0
e2e_probe send "$E2E_CLASS" "$E2E_TITLE" WM_ENDSESSION 1 0 >/dev/null
e2e_check "end of session: no question" "$(e2e_probe box)" none
e2e_check "end of session: AutoRun 0" "$(e2e_reg_get "$key" AutoRun)" 0x0
e2e_check "end of session: the Run entry and the task are gone" "$(e2e_autorun_task) $(e2e_reg_get "$run" Lumvex)" "0 "
e2e_check "end of session: still running, filter in place" "$(e2e_running && e2e_sim_value interfaces)" 1

# A key that takes no values: one message, and the Run key as it was.
e2e_probe reg-readonly 'Software\Lumvex' on >/dev/null
e2e_menu_choose 3.0
e2e_probe post "$E2E_CLASS" "$E2E_TITLE" WM_ENDSESSION 1 0 >/dev/null
e2e_check "read-only key: the message" "$(e2e_box_text 10)" "Не удалось сохранить настройки в реестре! Автозапуск не изменён."
e2e_box_press IDOK
e2e_check "read-only key: no second message" "$(sleep 1; e2e_probe box)" none
e2e_probe reg-readonly 'Software\Lumvex' off >/dev/null
e2e_check "read-only key: AutoRun as it was" "$(e2e_reg_get "$key" AutoRun)" 0x0
e2e_check "read-only key: no Run entry written" "$(e2e_reg_get "$run" Lumvex)" ""

# "5 мин", then the end of the session, which the system follows by ending
# the process: the next start keeps the Internet closed.
e2e_menu_choose 1.1
e2e_check "5 мин: open" "$(e2e_sim_wait passall 1) $(e2e_tray_icon 2)" "1 2"
e2e_probe send "$E2E_CLASS" "$E2E_TITLE" WM_ENDSESSION 1 0 >/dev/null
e2e_check "end of session during 5 мин: stored as closed" "$(e2e_reg_get "$key" InetEnable)" 0x0
kill -9 "$E2E_PID"
e2e_wait_exit 20
e2e_probe gone "$E2E_CLASS" "$E2E_TITLE" 10 >/dev/null
e2e_start
e2e_wait_window
e2e_check "the start after it: closed" "$(e2e_sim_wait interfaces 1) $(e2e_sim_wait passall 0)" "1 0"
e2e_check "the start after it: icon 1" "$(e2e_tray_icon 1)" 1
e2e_menu_choose 1.0
e2e_sim_wait passall 1 >/dev/null
e2e_menu_choose 4
e2e_wait_exit 20
e2e_check "Выход during 1 мин: no question, exit code 0" "$E2E_RC" 0
e2e_check "Выход during 1 мин: stored as closed" "$(e2e_reg_get "$key" InetEnable)" 0x0
e2e_done
