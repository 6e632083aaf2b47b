#!/usr/bin/env bash
# The monthly budget against traffic fed to the real program: paid traffic up
# to 90 % gives one balloon (the budget dialog open then or not), a raised
# budget one more at its own 90 %, free traffic never counts; reaching the
# budget while the Internet is open closes it and says why, and a close the
# filter refuses is said once and never as done; the day's bytes are saved by
# the 5-minute tick, and a kill loses only what came after it.
here=$(dirname "$0")
source "$here/../../../scripts/e2e-lib"
source "$here/trafficLib.sh"
e2e_setup budgetFeed
e2e_install
e2e_route 2 10.0.2.15
e2e_desktop

key='HKCU\Software\Lumvex'
traffic='HKCU\Software\Lumvex\Traffic'
paid() { traffic_feed --from 203.0.113.5 --size 1000 --count "$1" >/dev/null; }
free() { traffic_feed --from 10.1.2.3 --size 1500 --count "$1" >/dev/null; }

e2e_reg_set "$key" BudgetMB REG_DWORD 1  # 1048576 bytes
e2e_start
e2e_wait_window
traffic_wait_receiver 10.0.2.15 >/dev/null
e2e_menu_choose 0
e2e_sim_wait passall 1 >/dev/null

paid 900  # 86 %
sleep 2
e2e_check "86 %: no balloon yet" "$(e2e_balloon 0)" none

# 90 % is reached while the budget dialog is open, and the dialog's OK comes
# after the warning: still one warning.
dialog='Бюджет трафика'
e2e_menu_choose 3.1
e2e_probe shown '#32770' "$dialog" 10 >/dev/null
paid 50   # 91 %
# A look may come while the feed runs: what is left is not known to the byte.
e2e_check "90 % reached: the balloon" "$(e2e_balloon | sed 's/Осталось: [0-9,]*К\.$/Осталось: …/')" \
  "Израсходовано 90% месячного бюджета платного трафика. Осталось: …"
e2e_balloon_gone
e2e_probe press IDOK "$dialog" >/dev/null
e2e_check "the dialog's OK after the warning" "$(e2e_probe gone '#32770' "$dialog" 10)" gone
e2e_check "the OK brings no second warning" "$(e2e_balloon 3)" none
free 1000  # 1.5 MB free
paid 40    # 95 %
sleep 2
e2e_check "more paid and much free traffic: no second balloon, still open" \
  "$(e2e_balloon 0) $(e2e_sim_value passall)" "none 1"

# Raised to 2 MB (2097152 bytes): 47 % now, and one warning at its own 90 %.
e2e_balloon_gone
e2e_menu_choose 3.1
e2e_probe shown '#32770' "$dialog" 10 >/dev/null
e2e_probe set-text 1001 "2" "$dialog" >/dev/null
e2e_probe press IDOK "$dialog" >/dev/null
e2e_probe gone '#32770' "$dialog" 10 >/dev/null
e2e_check "raised: no warning at 47 %" "$(e2e_balloon 3)" none
paid 900   # 1890000 bytes: 90 %
e2e_check "raised: the warning at 90 % of the new budget" \
  "$(e2e_balloon | sed 's/Осталось: 20[0-9],[0-9]*К\.$/Осталось: …/')" \
  "Израсходовано 90% месячного бюджета платного трафика. Осталось: …"
e2e_balloon_gone
paid 50
e2e_check "raised: and only one" "$(e2e_balloon 3)" none

# The filter refuses the close (every legacy function answers 50): one
# balloon says the Internet stays open, none says it closed, none comes again.
e2e_sim mode win10 50 >/dev/null
paid 160   # 2100000 bytes: the budget is used up
not_closed="Месячный бюджет платного трафика (2,000М) израсходован, но отключить Интернет не удалось: он остаётся включённым."
e2e_check "close refused: the balloon says so" "$(e2e_balloon 10 "$not_closed")" "$not_closed"
e2e_check "close refused: still open, icon 2" "$(e2e_sim_value passall) $(e2e_tray_icon 2)" "1 2"
e2e_balloon_gone
paid 10
e2e_check "close refused: more paid bytes, no balloon again" "$(e2e_balloon 3)" none
e2e_check "close refused: still open" "$(e2e_sim_value passall)" 1

# The filter works again: the next paid bytes close it, and say so.
e2e_sim mode legacy >/dev/null
paid 10    # 2120000 bytes
closed="Месячный бюджет платного трафика (2,000М) израсходован. Включить Интернет снова можно из меню."
e2e_check "used up while open: the balloon says why" "$(e2e_balloon 10 "$closed")" "$closed"
e2e_check "used up while open: closed" "$(e2e_sim_wait passall 0)" 0
e2e_check "used up while open: icon 1" "$(e2e_tray_icon 1)" 1

# The 5-minute save, then more traffic and a kill before the next one.
e2e_probe send "$E2E_CLASS" "$E2E_TITLE" WM_TIMER 13 >/dev/null
today=$(date +%Y-%m-%d)
e2e_check "the save tick writes today's bytes" "$(e2e_reg_get "$traffic" "$today")" "$(e2e_day_value 2120000 1500000)"
paid 5
sleep 1.5
kill -KILL "$E2E_PID"
e2e_wait_exit 10
e2e_check "killed: the day keeps what the last save wrote" "$(e2e_reg_get "$traffic" "$today")" \
  "$(e2e_day_value 2120000 1500000)"
e2e_done
