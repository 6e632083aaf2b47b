#!/usr/bin/env bash
# The monthly budget through whole runs, with the month's paid bytes stored in
# the registry beforehand: 90 % gives one balloon a month, a used-up budget
# closes the Internet with a balloon and asks before it opens again, the
# dialog under "Прочее" sets the budget and the billing day, the popup's second
# group shows the month.
source "$(dirname "$0")/../../../scripts/e2e-lib"
e2e_setup budget
e2e_install
e2e_route 2 10.0.2.15
e2e_desktop

key='HKCU\Software\Lumvex'
traffic='HKCU\Software\Lumvex\Traffic'
today=$(date +%Y-%m-%d)
month_key=$(date +%Y%m)01
mb=1048576
seed() {  # seed PAID FREE: today's stored bytes
  e2e_reg_set "$traffic" "$today" REG_BINARY "$(e2e_day_value "$1" "$2")"
}
quit() {  # "Выход", answering Yes when asked
  e2e_menu_choose 4
  e2e_box_text 3 >/dev/null && e2e_box_press IDYES
  e2e_wait_exit 20
}

# 95 % of a 10 MB budget used: one warning, once a month.
e2e_reg_set "$key" BudgetMB REG_DWORD 10
seed $((95 * mb / 10)) $((50 * mb))
e2e_start
e2e_wait_window
e2e_check "95 %: a balloon says how much is used and left" "$(e2e_balloon)" \
  "Израсходовано 95% месячного бюджета платного трафика. Осталось: 512,00К."
e2e_shot budget-warning >/dev/null
quit
e2e_check "the warning is remembered for the billing month" "$(e2e_reg_get "$key" BudgetWarned)" \
  "$(printf '0x%x' "$month_key")"
e2e_check "a run without new traffic leaves the day as it was" "$(e2e_reg_get "$traffic" "$today")" \
  "$(e2e_day_value $((95 * mb / 10)) $((50 * mb)) | tr a-f A-F)"
e2e_start
e2e_wait_window
e2e_check "restarted in the same month: no second warning" "$(e2e_balloon 3)" none

# The popup's second group: the month from the stored day, what is left.
read -r _ x y _ <<<"$(e2e_probe trayicon "$E2E_PROGRAM" | tr '=' ' ' | awk '{print $1, $4, $6, $8}')"
xdotool mousemove $((x + 8)) $((y + 8))
e2e_probe shown '#32770' 'Трафик' 10 >/dev/null
sleep 1
items=$(e2e_probe items '#32770' 'Трафик' 3 12 13 6 14)
shown=$(e2e_probe visible '#32770' 'Трафик' 6 14 | tr '\n' ' ')
item() { sed -n "s/^$1=//p" <<<"$items"; }
e2e_check "month group: title" "$(item 3)" "Принято за месяц"
e2e_check "month group: paid" "$(item 12)" "9,500М"
e2e_check "month group: free" "$(item 13)" "50,000М"
e2e_check "month group: left of the budget" "$(item 6) $(item 14) / $shown" "Осталось: 512,00К / 6=1 14=1 "
read -r px py pw ph <<<"$(e2e_probe rect '#32770' 'Трафик')"
e2e_check "the popup grew to hold both groups" "$((ph > 150))" 1
e2e_shot popup-month "$((800 - px))x$((600 - py))+$px+$py" >/dev/null
xdotool mousemove 300 200
e2e_probe gone '#32770' 'Трафик' 15 >/dev/null
quit

# Used up, saved with the Internet open: it stays closed from the start, and
# a balloon says why.
seed $((10 * mb)) 0
e2e_reg_set "$key" InetEnable REG_DWORD 1
e2e_start
e2e_wait_window
e2e_check "used up: the balloon says why the Internet closed" "$(e2e_balloon)" \
  "Месячный бюджет платного трафика (10,000М) израсходован. Включить Интернет снова можно из меню."
e2e_check "used up: never opened, though saved as open" "$(e2e_sim_value passall) $(e2e_reg_get "$key" InetEnable)" "0 0x1"
e2e_check "used up: icon 1" "$(e2e_tray_icon 1)" 1
e2e_balloon_gone  # it would cover the menu
e2e_check "used up: the menu says so" \
  "$(e2e_menu_compare "Интернет (бюджет израсходован)|Включить на...>1 мин;5 мин;15 мин;30 мин|-|Прочее>Автозапуск;Бюджет трафика...;История трафика...;Проверка системы...;Перечитать диапазоны|Выход" budget-menu-spent)" same
e2e_menu_choose 0
e2e_check "opening over budget asks first" "$(e2e_box_text 10)" \
  "Месячный бюджет платного трафика израсходован. Всё равно включить Интернет?"
e2e_box_press IDNO
sleep 1
e2e_check "answered No: still closed" "$(e2e_sim_value passall)" 0
e2e_menu_choose 1.0
e2e_box_text 10 >/dev/null
e2e_box_press IDYES
e2e_check "answered Yes to 1 мин: open" "$(e2e_sim_wait passall 1)" 1
sleep 2
e2e_check "and not closed again by the budget" "$(e2e_sim_value passall)" 1

# The dialog: a wrong budget is refused, then 2 GB from the 15th.
e2e_menu_choose 3.1
e2e_check "the dialog opens" "$(e2e_probe shown '#32770' 'Бюджет трафика' 10 | sed 's/hwnd=[^ ]* //; s/ pid=[0-9]*//')" \
  "visible=1 title=Бюджет трафика"
e2e_shot budget-dialog >/dev/null
e2e_probe set-text 1001 "0" 'Бюджет трафика' >/dev/null
e2e_probe press IDOK 'Бюджет трафика' >/dev/null
e2e_check "a budget of 0 is refused" "$(e2e_box_text 10)" \
  "Бюджет: введите число больше нуля (например, 10 или 1,5) или оставьте поле пустым."
e2e_box_press IDOK
e2e_probe set-text 1001 "2" 'Бюджет трафика' >/dev/null
e2e_probe press 1003 'Бюджет трафика' >/dev/null
e2e_probe set-text 1004 "15" 'Бюджет трафика' >/dev/null
e2e_probe press IDOK 'Бюджет трафика' >/dev/null
e2e_check "OK closes the dialog" "$(e2e_probe gone '#32770' 'Бюджет трафика' 10)" gone
e2e_menu_choose 4
e2e_wait_exit 20
e2e_check "the budget and billing day are saved with the settings" \
  "$(e2e_reg_get "$key" BudgetMB) $(e2e_reg_get "$key" BillingDay)" "0x800 0xf"
e2e_done
