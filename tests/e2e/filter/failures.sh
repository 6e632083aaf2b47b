#!/usr/bin/env bash
# No silent failure: a filter that cannot be made is explained in one box and
# the tray shows the unbound icon; the menu keeps working on no filter. Where
# neither form can make it, the box gives the WFP form's reason on a Windows
# that has WFP. Where WFP's engine does not open, the legacy form stands in.
source "$(dirname "$0")/../../../scripts/e2e-lib"
e2e_setup filter-failures
e2e_install
e2e_route 2 10.0.2.15
e2e_desktop
full_overrides=$WINEDLLOVERRIDES
head='Не удалось установить фильтр внешнего трафика'
tail=$'\nОграничение внешнего трафика не запущено!'

# The filter's own WFP filters, at the packet and transport layers: the
# program's receive permits past the firewall are no part of the filter.
filter_rules() { e2e_sim state | grep -c '^wfpfilter .* layer=\(transport-\)\?\(in\|out\)[46] '; }
# Starts the program and checks the box, the unbound icon and an empty model.
expect_box() {
  local what=$1 reason=$2
  e2e_start
  e2e_check "$what: the box" "$(e2e_box_text 20)" "$head$reason$tail"
  e2e_box_press IDOK
  e2e_wait_window
  e2e_check "$what: icon 3" "$(e2e_tray_icon 3)" 3
  e2e_check "$what: no filter" "$(e2e_sim_value interfaces) $(filter_rules)" "0 0"
}
quit() {
  e2e_menu_choose 4
  [ "$(e2e_box_text 5)" = none ] || e2e_box_press IDYES
  e2e_wait_exit 20
}

denied=$': у Lumvex нет прав администратора.\nЗапустите его от имени администратора.'
e2e_sim deny on >/dev/null
expect_box "Windows XP, not elevated" "$denied"
quit
e2e_sim mode win10 >/dev/null
expect_box "Windows 10, not elevated" "$denied"
quit
e2e_sim deny off >/dev/null

# A filtering service that is not running is no failure: the filter waits
# for it (engineAway.sh), without a box.
e2e_sim service stopped >/dev/null
e2e_start
e2e_wait_window
e2e_check "Windows 10, the filtering service stopped: no box, unbound, no filter" \
  "$(e2e_box_text 5) $(e2e_tray_icon 3) $(e2e_sim_value interfaces) $(filter_rules)" "none 3 0 0"
quit
e2e_sim mode legacy >/dev/null
e2e_start
e2e_wait_window
e2e_check "no engine opens, the legacy filter works: the legacy form" "$(e2e_sim_wait interfaces 1 10)" 1
e2e_check "no engine opens: icon 1" "$(e2e_tray_icon 1)" 1
quit
e2e_sim service running >/dev/null
e2e_sim mode win10 >/dev/null

# Windows 10 without WFP (Wine's own IP Helper answers like this): the first
# "Интернет" once crashed the process.
export WINEDLLOVERRIDES="$full_overrides;fwpuclnt="
expect_box "no form at all" ": эта версия Windows не поддерживает ни один из способов фильтрации."
e2e_menu_choose 0
e2e_menu_choose 0
e2e_check "no form: Интернет is answered, twice" "$(e2e_running && echo running) $(e2e_tray_icon 3)" "running 3"
quit
export WINEDLLOVERRIDES=$full_overrides

e2e_sim capacity 5 >/dev/null
expect_box "Windows 10, too many ranges" $': система не может принять столько диапазонов.\nСократите списки в peers.xml и usr.xml.'
quit
e2e_sim capacity off >/dev/null
e2e_sim mode legacy >/dev/null

# Both forms work: WFP's is taken, whatever IP Helper lacks, beside the
# receive permits' session.
for variant in full without:_PfCreateInterface@24; do
  "$e2e_lib_root/scripts/sim-install" $variant
  e2e_start
  e2e_wait_window
  e2e_check "both forms ($variant): the WFP form, beside the receive permits' session" \
    "$(e2e_sim_wait engines 2 10) $(e2e_sim_value interfaces)" "2 0"
  e2e_check "both forms ($variant): icon 1" "$(e2e_tray_icon 1)" 1
  quit
done
e2e_done
