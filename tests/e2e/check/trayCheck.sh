#!/usr/bin/env bash
# The system check from the tray ("Прочее" → "Проверка системы...") while
# the program runs with the Internet closed: paid packets fed during the
# sampling are dropped by the filter after the interface counted them, and
# the simulated link hides them from the receive-all sockets, so the counting
# lines say they could not tell rather than that counting fails; the BFE
# notification line answers from the program's own watch. The report is saved
# through the dialog under the name it offers.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/e2e-lib"
source "$here/../traffic/trafficLib.sh"
source "$here/checkLib.sh"
e2e_setup trayCheck-closed
e2e_install
e2e_sim mode win10 >/dev/null
e2e_route 2 10.0.2.15 2001:db8:2::15 fe80::15
e2e_sim link dropped hidden >/dev/null
e2e_desktop
# The dialog offers the name in the program's folder.
report=$WINEPREFIX/drive_c/lumvex/lumvex-check.txt
rm -f "$report"
export LUMVEX_CHECK_SECONDS=5
e2e_start
e2e_wait_window
e2e_check "the program's listener" "$(traffic_wait_receiver '10.0.2.15 fe80::15' 20)" '10.0.2.15 fe80::15'
e2e_check "closed" "$(e2e_tray_icon 1)" 1

e2e_check "before the check: dropped" "$(traffic_feed --from 198.18.0.7 --size 1000 --count 3)" \
  "sent=0 bytes=0 receivers=1 dropped=3"
e2e_menu_choose 3.3
# The check's own sockets beside the listener's.
for i in $(seq 1 100); do
  [ "$(traffic_receivers | wc -w)" = 4 ] && break
  sleep 0.2
done
e2e_check "the check's receive-all sockets" "$(traffic_receivers | wc -w)" 4
e2e_check "IPv4 paid, dropped" "$(traffic_feed --from 198.18.0.7 --size 1000 --count 30)" \
  "sent=0 bytes=0 receivers=2 dropped=60"
e2e_check "IPv6 paid, dropped" "$(traffic_feed --from 2001:db8:bad::9 --size 1200 --count 20)" \
  "sent=0 bytes=0 receivers=2 dropped=40"
e2e_probe wait '#32770' 'Проверка системы' 40 >/dev/null
e2e_check "the save dialog" "$(e2e_probe click '#32770' 'Проверка системы' 1)" clicked
for i in $(seq 1 50); do
  [ -s "$report" ] && break
  sleep 0.2
done
check_read_report "$E2E_NAME"

summary() { sed -n '/^Итог$/,/^$/p' <<<"$text" | sed -n 's/^- //p' | tr '\n' '|'; }

e2e_check "the form in use" "$(detail 'Форма фильтра')" \
  'Windows Filtering Platform: она есть в системе (так работает запущенная программа)'
e2e_check "the notification: the program's watch holds it" \
  "$(verdict 'Уведомление об изменении службы BFE регистрируется') $(detail 'Уведомление об изменении службы BFE регистрируется')" \
  'да её зарегистрировало наблюдение Lumvex за службой; второй проверка не регистрирует'
why='Интернет был закрыт: пакеты, которые отбрасывает фильтр, интерфейс посчитал, а до приёма всех пакетов они не дошли. Откройте Интернет на минуту проверки или запустите её, пока он открыт'
e2e_check "IPv4 closed: no verdict" "$(verdict 'Пакеты IPv4 учитываются')" 'не удалось проверить'
e2e_check "IPv4 closed: why" "$(detail 'Пакеты IPv4 учитываются')" \
  "за 5 с учтено 0 датаграмм, 0 байт; по счётчику системы пришло 30; $why"
e2e_check "IPv6 closed: no verdict" "$(verdict 'Пакеты IPv6 учитываются')" 'не удалось проверить'
e2e_check "IPv6 closed: why" "$(detail 'Пакеты IPv6 учитываются')" \
  "за 5 с учтено 0 датаграмм, 0 байт; по счётчику системы пришло 20; $why"
e2e_check "summary" "$(summary)" 'Подсчёт трафика IPv4 проверить не удалось: Интернет был закрыт, а закрытый фильтр отбрасывает платные пакеты после того, как их посчитал интерфейс.|Подсчёт трафика IPv6 проверить не удалось: Интернет был закрыт, а закрытый фильтр отбрасывает платные пакеты после того, как их посчитал интерфейс.|Фильтрация работает (Windows Filtering Platform).|Чтобы проверить подсчёт, откройте Интернет на минуту проверки или запустите её, пока он открыт.|Если что-то не работает, пришлите этот отчёт вместе с описанием того, что вы видите.|'

# The check's sockets gone, the program's listener and watch left as they were.
e2e_check "the listener alone receives" "$(traffic_wait_receiver '10.0.2.15 fe80::15' 10)" '10.0.2.15 fe80::15'
e2e_check "still closed" "$(e2e_tray_icon 1)" 1
e2e_menu_choose 4
e2e_box_text 3 >/dev/null && e2e_box_press IDYES
e2e_wait_exit 20
e2e_check "it ends" "$E2E_RC" 0
e2e_done
