#!/usr/bin/env bash
# A packet-filter service that lacks one of the ten functions, on a system
# without the Windows Filtering Platform either: the error box, exit code 1,
# no main window, no tray icon and no filter interface.
source "$(dirname "$0")/../../../scripts/e2e-lib"
e2e_setup service
e2e_install
e2e_route 2 10.0.2.15
e2e_desktop

want=$' Не удалось инициализировать IPHelper API.\nОграничени внешнего трафика не запущено!'
full_overrides=$WINEDLLOVERRIDES
# No IP Helper library at all; then a service without the first function
# looked up, without the one nothing calls, and without the last.
for missing in library _PfCreateInterface@24 _PfBindInterfaceToIPAddress@12 GetIpAddrTable; do
  if [ "$missing" = library ]; then
    export WINEDLLOVERRIDES="$full_overrides;iphlpapi=;fwpuclnt="
  else
    export WINEDLLOVERRIDES="$full_overrides;fwpuclnt="
    "$e2e_lib_root/scripts/sim-install" "without:$missing"
  fi
  e2e_start
  text=$(e2e_box_text 20)
  e2e_check "without $missing: the error box" "$text" "$want"
  e2e_check "without $missing: no main window" "$(e2e_probe find "$E2E_CLASS" "$E2E_TITLE")" none
  e2e_check "without $missing: no tray icon" "$(e2e_tray_icon none 1)" none
  e2e_check "without $missing: no filter interface" "$(e2e_sim_value interfaces)" 0
  [ "$text" = none ] || e2e_box_press IDOK
  e2e_wait_exit 20
  e2e_check "without $missing: exit code 1" "$E2E_RC" 1
done
e2e_done
