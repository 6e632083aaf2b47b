#!/usr/bin/env bash
# lumvex.exe /check while the tray runs with the Internet closed, in either
# filter form: the check's run binds the platform beside the tray's without
# setting a filter, and on its end the tray's filter and state stand as they
# were (an outside address still dropped, a peer still passing, the tray
# still closed and still listening), and the report says what the check saw.
#   trayBesideCheck.sh wfp|legacy
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/e2e-lib"
source "$here/../traffic/trafficLib.sh"
source "$here/checkLib.sh"
form=${1:?usage: trayBesideCheck.sh wfp|legacy}
e2e_setup "trayBesideCheck-$form"
e2e_install
[ "$form" = wfp ] && e2e_sim mode win10 >/dev/null || e2e_sim mode xp >/dev/null
if [ "$form" = wfp ]; then
  e2e_route 2 10.0.2.15 2001:db8:2::15 fe80::15
  listening='10.0.2.15 fe80::15'
else
  e2e_route 2 10.0.2.15
  listening=10.0.2.15
fi
e2e_desktop
e2e_start
e2e_wait_window
e2e_check "the tray's listener" "$(traffic_wait_receiver "$listening" 20)" "$listening"
e2e_check "closed" "$(e2e_tray_icon 1)" 1
decided() { echo "$(e2e_sim decide in 198.18.0.7 10.0.2.15 2) $(e2e_sim decide in 10.1.2.3 10.0.2.15 2)"; }
for i in $(seq 1 25); do
  [ "$(decided)" = "drop pass" ] && break
  sleep 0.2
done
e2e_check "before the check: outside dropped, peer passes" "$(decided)" "drop pass"
before=$(e2e_sim state)
tray=$E2E_PID

report=$WINEPREFIX/drive_c/lumvex/lumvex-check.txt
rm -f "$report"
E2E_RUN=$((E2E_RUN + 1))
E2E_OUT=$LUMVEX_WINE_HOME/run$E2E_RUN.out
(cd "$WINEPREFIX/drive_c" && LUMVEX_CHECK_SECONDS=3 exec wine "$E2E_PROGRAM" /check </dev/null >"$E2E_OUT" 2>"$E2E_OUT.err") &
E2E_PID=$!
e2e_wait_exit 60
e2e_check "the check ends by itself" "$E2E_RC" 0
e2e_check "it says where the report is" "$(e2e_output)" 'Отчёт проверки системы: C:\lumvex\lumvex-check.txt'
check_read_report "$E2E_NAME"

# The report: the interface, its sockets opened beside the tray's, and the
# form this start would take.
e2e_check "the interface" "$(verdict 'Интерфейс в Интернет')" да
e2e_check "IPv4 receive-all beside the tray's" "$(verdict 'Приём всех пакетов IPv4 включается')" да
e2e_check "the gateway's echo" "$(verdict 'Шлюз IPv4 отвечает на эхо-запрос')" да
if [ "$form" = wfp ]; then
  e2e_check "the form" "$(detail 'Форма фильтра')" 'Windows Filtering Platform: она есть в системе'
  e2e_check "the engine opens beside the tray's" "$(verdict 'WFP: движок фильтрации открывается')" да
  e2e_check "the permit" "$(verdict 'Разрешение Lumvex в брандмауэре добавлено')" да
else
  e2e_check "the form" "$(detail 'Форма фильтра')" \
    'IP Helper: в системе нет Windows Filtering Platform (Windows XP и старше); IPv6 не фильтруется'
fi

# The tray's filter and state as they were.
e2e_check "after the check: outside dropped, peer passes" "$(decided)" "drop pass"
e2e_check "the simulated state as it was" "$(e2e_sim state)" "$before"
e2e_check "the tray's listener alone receives" "$(traffic_wait_receiver "$listening" 10)" "$listening"
E2E_PID=$tray
e2e_check "still closed" "$(e2e_tray_icon 1)" 1
e2e_check "the tray still drops paid traffic" "$(traffic_feed --from 198.18.0.7 --size 1000 --count 3)" \
  "sent=0 bytes=0 receivers=1 dropped=3"
e2e_menu_choose 4
e2e_box_text 3 >/dev/null && e2e_box_press IDYES
e2e_wait_exit 20
e2e_check "the tray ends" "$E2E_RC" 0
e2e_done
