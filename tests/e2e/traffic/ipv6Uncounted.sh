#!/usr/bin/env bash
# IPv6 that arrives and goes uncounted is told, once: on an interface with a
# global IPv6 address, when the system's IPv6 statistics (the simulated
# GetIpStatisticsEx counts what is fed) grow for five minute ticks, sent
# rather than waited for, and the listener counts no IPv6 datagram. Where
# IPv6 is counted nothing is said. The Internet is open: the fed source is
# listed nowhere, and the closed filter's drops never reach the sockets.
here=$(dirname "$0")
source "$here/../../../scripts/e2e-lib"
source "$here/trafficLib.sh"
e2e_setup ipv6Uncounted
e2e_install
e2e_sim mode win10 >/dev/null
e2e_route 2 10.0.2.15 2001:db8:2::15 fe80::15
e2e_desktop

minute() { e2e_probe send "$E2E_CLASS" "$E2E_TITLE" WM_TIMER 10 >/dev/null; }
feed6() { traffic_feed --from 2001:db8:bad::9 --size 1000 --rate 200000 --seconds 1 >/dev/null; }
told="Сетевой интерфейс принимает пакеты IPv6, но за последние 5 минут Lumvex не учёл ни одного. \
Вероятная причина: Windows передаёт программе пакеты IPv6 не так, как она их читает, или их не \
пропускает брандмауэр либо другой фильтр."
quit() {
  e2e_menu_choose 4
  [ "$(e2e_box_text 5)" = none ] || e2e_box_press IDYES
  e2e_wait_exit 20
}

# IPv6 counted: five minutes of it say nothing, closed or open.
e2e_sim rcvall6 header both
e2e_start
e2e_wait_window
e2e_check "counted: both receivers" "$(traffic_wait_receiver '10.0.2.15 fe80::15')" "10.0.2.15 fe80::15"
# Closed, the filter drops the feed before the sockets, and the system's
# statistics count it all the same: no window to compare, nothing said.
e2e_check "counted: closed" "$(e2e_tray_icon 1)" 1
minute
for i in 1 2 3 4 5 6; do feed6; minute; done
e2e_check "closed: the IPv6 the filter drops says nothing" "$(e2e_balloon 1)" none
traffic_open
e2e_check "counted: opened" "$(e2e_tray_icon 2)" 2
minute
for i in 1 2 3 4 5 6; do feed6; minute; done
e2e_check "IPv6 counted: nothing said" "$(e2e_balloon 1)" none
quit

# No IPv6 receive-all socket can be made: IPv4 alone is counted.
e2e_sim rcvall6 header none
e2e_start
e2e_wait_window
e2e_check "uncounted: the IPv4 receiver alone" "$(traffic_wait_receiver 10.0.2.15)" 10.0.2.15
traffic_open
e2e_check "uncounted: opened" "$(e2e_tray_icon 2)" 2
minute
for i in 1 2 3 4; do feed6; minute; done
e2e_check "four minutes: nothing said yet" "$(e2e_balloon 1)" none
feed6
minute
e2e_check "the fifth minute: the balloon with the likely cause" "$(e2e_balloon 10 "$told")" "$told"
e2e_shot ipv6-uncounted-balloon >/dev/null
e2e_balloon_gone
for i in 1 2 3 4 5 6; do feed6; minute; done
e2e_check "said once" "$(e2e_balloon 1)" none
quit
e2e_check "a clean exit" "$E2E_RC" 0
e2e_done
