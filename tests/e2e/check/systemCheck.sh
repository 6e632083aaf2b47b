#!/usr/bin/env bash
# lumvex.exe /check end to end, one case of the simulated Windows a run:
# every line of the report gives the answer that the simulation's mode
# implies, and the check leaves nothing behind (no filter, no session, no
# receiver) and the Internet as it was. The sampling is shortened through
# LUMVEX_CHECK_SECONDS; the feed comes while it runs.
#
#   systemCheck.sh CASE [ARGS...]
#     rcvall6 DELIVERY PROTOCOL   an IPv6 delivery mode (lumvex-sim rcvall6)
#     firewall block              the firewall stand-in hides what has no permit
#     service stopped             the filtering engine's service is stopped
#     rcvall MODE                 the receive-all stand-in fails one step
#     xp                          Windows XP: no WFP, IPv4 only
#     gateway MODE                the default gateways answer the echo, stay
#                                 silent, or answer but a firewall hides the
#                                 reply from the receive-all sockets
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/e2e-lib"
source "$here/../traffic/trafficLib.sh"
source "$here/checkLib.sh"
case=$1
shift
e2e_setup "systemCheck-$case-$(echo "$@" | tr ' ' '-')"
e2e_install
[ "$case" = xp ] && e2e_sim mode xp >/dev/null || e2e_sim mode win10 >/dev/null
if [ "$case" = xp ]; then e2e_route 2 10.0.2.15; else e2e_route 2 10.0.2.15 2001:db8:2::15 fe80::15; fi
case $case in
  rcvall6) e2e_sim rcvall6 "$1" "$2" >/dev/null ;;
  firewall) e2e_sim firewall "$1" >/dev/null ;;
  service) e2e_sim service "$1" >/dev/null ;;
  rcvall) e2e_sim rcvall "$1" >/dev/null ;;
  gateway) e2e_sim gateway echo "$1" >/dev/null ;;
esac
e2e_desktop
before=$(e2e_sim state)

report=$WINEPREFIX/drive_c/lumvex/lumvex-check.txt
rm -f "$report"
E2E_RUN=$((E2E_RUN + 1))
E2E_OUT=$LUMVEX_WINE_HOME/run$E2E_RUN.out
(cd "$WINEPREFIX/drive_c" && LUMVEX_CHECK_SECONDS=5 exec wine "$E2E_PROGRAM" /check </dev/null >"$E2E_OUT" 2>"$E2E_OUT.err") &
E2E_PID=$!

# The feed while the sampling runs: once the check's sockets listen.
want='10.0.2.15 fe80::15'
[ "$case" = xp ] && want=10.0.2.15
# Where no receive-all socket opens there is nothing to wait for; with the
# small buffer both open, and a feed sent before they listen reaches nobody.
[ "$case" = rcvall ] && [ "$1" != small-buffer ] && want=none
[ "$case" = rcvall6 ] && [ "$2" = none ] && want=10.0.2.15
got=$(traffic_wait_receiver "$want" 20)
e2e_check "the check's receive-all sockets" "$got" "$want"
traffic_feed --from 203.0.113.5 --size 1000 --count 30 >/dev/null
[ "$case" = xp ] || traffic_feed --from 2001:db8:bad::9 --size 1200 --count 20 >/dev/null
e2e_wait_exit 60
e2e_check "the check ends by itself" "$E2E_RC" 0
e2e_check "it says where the report is" "$(e2e_output)" 'Отчёт проверки системы: C:\lumvex\lumvex-check.txt'
check_read_report "systemCheck-$E2E_NAME"

summary() { sed -n '/^Итог$/,/^$/p' <<<"$text" | sed -n 's/^- //p' | tr '\n' '|'; }

e2e_check "the version from RtlGetVersion" "$(verdict 'Версия Windows')" да
e2e_check "administrator under Wine" "$(verdict 'Права администратора')" да
e2e_check "the interface and its addresses" "$(detail 'Интерфейс в Интернет')" \
  "$([ "$case" = xp ] && echo 'номер 2; IPv4: 10.0.2.15; IPv6: нет' || echo 'номер 2; IPv4: 10.0.2.15; IPv6: 2001:db8:2::15, fe80::15')"
e2e_check "the interface's unicast counter" "$(verdict 'Счётчик одноадресных пакетов интерфейса читается')" да

if [ "$case" = xp ]; then
  e2e_check "XP: IP Helper" "$(detail 'Форма фильтра')" \
    'IP Helper: в системе нет Windows Filtering Platform (Windows XP и старше); IPv6 не фильтруется'
  e2e_check "XP: no engine to open" "$(verdict 'WFP: движок фильтрации открывается')" 'не удалось проверить'
  e2e_check "XP: no permit needed" "$(verdict 'Разрешение Lumvex в брандмауэре добавлено')" 'не удалось проверить'
else
  e2e_check "WFP chosen" "$(detail 'Форма фильтра')" 'Windows Filtering Platform: она есть в системе'
  e2e_check "the notification registers" "$(verdict 'Уведомление об изменении службы BFE регистрируется')" да
  if [ "$case" = service ]; then
    e2e_check "the service stopped" "$(detail 'Служба базовой фильтрации (BFE) работает')" остановлена
    e2e_check "the engine does not open" "$(verdict 'WFP: движок фильтрации открывается')" нет
  else
    e2e_check "the service runs" "$(verdict 'Служба базовой фильтрации (BFE) работает')" да
    e2e_check "the engine opens" "$(verdict 'WFP: движок фильтрации открывается')" да
    e2e_check "the sublayer added and read" "$(verdict 'WFP: подуровень программы добавляется и читается')" да
    e2e_check "1,000 filters timed" "$(detail 'WFP: фильтры добавляются и удаляются одной транзакцией' | cut -d: -f1)" \
      '1000 фильтров'
    e2e_check "the permit added" "$(verdict 'Разрешение Lumvex в брандмауэре добавлено')" да
  fi
fi

# Counting, per family.
v4=да v6=да header=да
[ "$case" = xp ] && v6='не удалось проверить' header='не удалось проверить'
if [ "$case" = rcvall6 ]; then
  [ "$1" = header ] || header=нет
  [ "$2" = none ] && v6=нет header='не удалось проверить'
fi
[ "$case" = rcvall ] && [ "$1" != small-buffer ] && v4=нет v6=нет header='не удалось проверить'
e2e_check "IPv4 counted" "$(verdict 'Пакеты IPv4 учитываются')" "$v4"
e2e_check "IPv6 counted" "$(verdict 'Пакеты IPv6 учитываются')" "$v6"
e2e_check "IPv6 with or without its header" "$(verdict 'Пакеты IPv6 приходят со своим заголовком')" "$header"
[ "$v4" = да ] && e2e_check "IPv4: the 30 datagrams fed" "$(detail 'Пакеты IPv4 учитываются' | cut -d';' -f1)" \
  'за 5 с учтено 30 датаграмм, 30000 байт'
if [ "$v6" = да ]; then
  e2e_check "IPv6: the 20 datagrams fed" "$(detail 'Пакеты IPv6 учитываются' | cut -d';' -f1)" \
    'за 5 с учтено 20 датаграмм, 24000 байт'
fi
case $case in
  rcvall6)
    [ "$2" = ipv6 ] && p=IPPROTO_IPV6 || p=IPPROTO_IP
    [ "$2" = none ] && e2e_check "IPv6 receive-all refused" "$(verdict 'Приём всех пакетов IPv6 включается')" нет ||
      e2e_check "the IPv6 socket's protocol" "$(detail 'Приём всех пакетов IPv6 включается' | cut -d, -f2)" " протокол $p" ;;
  rcvall)
    if [ "$1" = small-buffer ]; then
      e2e_check "the buffer left at the default" "$(detail 'Приём всех пакетов IPv4 включается' | grep -c 'запрошено 4096 КБ')" 1
    else
      e2e_check "IPv4 receive-all refused" "$(verdict 'Приём всех пакетов IPv4 включается')" нет
    fi ;;
esac

# The echo to each family's gateway (10.0.2.1 and fe80::1 by default): answered
# unless silent; its reply seen by the check's socket where that opened,
# unless hidden.
for family in 4 6; do
  gateway=10.0.2.1 echo=да seen=да
  [ $family = 6 ] && gateway=fe80::1
  [ "$case:$1" = gateway:silent ] && echo=нет seen='не удалось проверить'
  [ "$case:$1" = gateway:hidden ] && seen=нет
  [ "$(eval echo \$v$family)" = нет ] && seen='не удалось проверить'
  if [ $family = 6 ] && [ "$case" = xp ]; then
    echo='не удалось проверить' seen='не удалось проверить'
  else
    e2e_check "IPv$family: the gateway" "$(detail "Шлюз IPv$family отвечает на эхо-запрос" | cut -d, -f1)" "шлюз $gateway"
  fi
  e2e_check "IPv$family: the gateway's echo" "$(verdict "Шлюз IPv$family отвечает на эхо-запрос")" "$echo"
  e2e_check "IPv$family: its reply seen" "$(verdict "Ответ шлюза IPv$family виден приёму всех пакетов")" "$seen"
done
[ "$case:$1" = gateway:silent ] && e2e_check "silent: the time waited" \
  "$(detail 'Шлюз IPv4 отвечает на эхо-запрос')" 'шлюз 10.0.2.1, ответа нет за 2000 мс'

# The summary in plain words.
s=$(summary)
case "$case:$1:$2" in
  rcvall6:*:none) e2e_check "summary" "$s" 'Подсчёт трафика IPv4 работает.|Подсчёт трафика IPv6 не работает.|Фильтрация работает (Windows Filtering Platform).|Если что-то не работает, пришлите этот отчёт вместе с описанием того, что вы видите.|' ;;
  gateway:hidden:*) e2e_check "summary" "$s" 'Подсчёт трафика IPv4 работает.|Подсчёт трафика IPv6 работает.|Фильтрация работает (Windows Filtering Platform).|Шлюз ответил на эхо-запрос по IPv4 и IPv6, но ответ не дошёл до приёма всех пакетов: подсчёт не видит того, что получает система. Ему мешает брандмауэр или другой фильтр.|Если что-то не работает, пришлите этот отчёт вместе с описанием того, что вы видите.|' ;;
  rcvall6:*|firewall:*|rcvall:small-buffer:*|gateway:*) e2e_check "summary" "$s" 'Подсчёт трафика IPv4 работает.|Подсчёт трафика IPv6 работает.|Фильтрация работает (Windows Filtering Platform).|Всё в порядке.|' ;;
  service:*) e2e_check "summary" "$s" 'Подсчёт трафика IPv4 работает.|Подсчёт трафика IPv6 работает.|Фильтрация не работает.|Запустите службу «Служба базовой фильтрации» (BFE): без неё Windows не фильтрует трафик (services.msc, тип запуска «Автоматически»).|Если что-то не работает, пришлите этот отчёт вместе с описанием того, что вы видите.|' ;;
  rcvall:fail-socket:*) e2e_check "summary" "$s" 'Подсчёт трафика IPv4 не работает.|Подсчёт трафика IPv6 не работает.|Фильтрация работает (Windows Filtering Platform).|Запустите Lumvex от имени администратора.|Если что-то не работает, пришлите этот отчёт вместе с описанием того, что вы видите.|' ;;
  rcvall:*) e2e_check "summary" "$s" 'Подсчёт трафика IPv4 не работает.|Подсчёт трафика IPv6 не работает.|Фильтрация работает (Windows Filtering Platform).|Если что-то не работает, пришлите этот отчёт вместе с описанием того, что вы видите.|' ;;
  xp:*) e2e_check "summary" "$s" 'Подсчёт трафика IPv4 работает.|IPv6 у интерфейса нет: считать нечего.|Фильтрация идёт через IP Helper: в этой системе нет Windows Filtering Platform, IPv6 не фильтруется.|Всё в порядке.|' ;;
esac

# Nothing left behind, nothing changed.
e2e_check "no engine, filter or receiver left" \
  "$(e2e_sim_value engines) $(e2e_sim state | grep -c '^wfpfilter ') $(traffic_receivers | wc -w)" "0 0 0"
e2e_check "the simulated state as it was" "$(e2e_sim state)" "$before"
e2e_done
