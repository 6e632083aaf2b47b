#!/usr/bin/env bash
# Traffic counted by the real program: datagrams fed to its receive-all socket
# (through the stand-in of the simulated service) show up in the popup as
# paid and free amounts and rates; other destinations, short datagrams, an old
# address after a route move and a time without route count nothing; a stop
# during a feed ends cleanly. A source no range lists comes in only while the
# Internet is open, unless the platform hands what the filter drops to the
# receive-all socket all the same.
#
#   counting.sh [hidden | reach]   what the filter drops (lumvex-sim link
#     dropped; default hidden, as a fresh link has it)
here=$(dirname "$0")
source "$here/../../../scripts/e2e-lib"
source "$here/trafficLib.sh"
dropped=${1:-hidden}
e2e_setup "counting-$dropped"
e2e_install
e2e_route 2 10.0.2.15
# The fresh link's mode unless told otherwise.
[ "$dropped" = hidden ] || e2e_sim link dropped "$dropped" >/dev/null
e2e_check "the link's mode for drops" "$(e2e_sim link | sed -n 's/^dropped=//p')" "$dropped"
e2e_desktop
e2e_start
e2e_wait_window
e2e_check "the program's socket is a receiver at the interface address" "$(traffic_wait_receiver 10.0.2.15)" 10.0.2.15
traffic_popup
e2e_check "nothing received yet" "$(traffic_values)" "paid=нет paidRate= free=нет freeRate="

# Free from the provider's network (peers.xml 10.0.0.0/8), paid from the
# server range of usr.xml, and noise that must not count: another host's
# datagrams, a broadcast, datagrams shorter than an IPv4 header.
feeds=$LUMVEX_WINE_HOME/feeds
mkdir -p "$feeds"
pids=()
traffic_feed --from 10.1.2.3 --size 1500 --count 40 --rate 15000 >"$feeds/free" & pids+=($!)
traffic_feed --from 203.0.113.5 --size 1000 --count 30 --rate 10000 >"$feeds/paid" & pids+=($!)
traffic_feed --from 203.0.113.5 --to 10.0.2.99 --size 1500 --count 20 --rate 10000 >"$feeds/other" & pids+=($!)
traffic_feed --from 10.1.2.3 --to 10.0.2.255 --size 1500 --count 10 --rate 10000 >"$feeds/broadcast" & pids+=($!)
traffic_feed --from 203.0.113.5 --size 19 --count 20 --rate 100 >"$feeds/short" & pids+=($!)
sleep 2.5
during=$(traffic_values)
e2e_check "a paid rate while the feed runs" "$(sed 's/.*paidRate=\([^ ]*\).*/\1/' <<<"$during" | grep -c 'Б/с$')" 1
e2e_check "a free rate while the feed runs" "$(sed 's/.*freeRate=\([^ ]*\).*/\1/' <<<"$during" | grep -c 'Б/с$')" 1
wait "${pids[@]}"
e2e_check "fed: 40 free, 30 paid, 20 to another host, 10 broadcast, 20 short" \
  "$(cat "$feeds/free" "$feeds/paid" "$feeds/other" "$feeds/broadcast" "$feeds/short" | tr '\n' ' ')" \
  "sent=40 bytes=60000 receivers=1 sent=30 bytes=30000 receivers=1 sent=20 bytes=30000 receivers=1 sent=10 bytes=15000 receivers=1 sent=20 bytes=380 receivers=1 "
after=$(traffic_wait_amounts 30000 60000)
echo "shown after the feed: $after"
e2e_check "paid: 30 x 1000 bytes" "$(traffic_amount_is "$(traffic_value paid)" 30000)" ok
e2e_check "free: 40 x 1500 bytes" "$(traffic_amount_is "$(traffic_value free)" 60000)" ok
read -r px py _ <<<"$(e2e_probe rect '#32770' 'Трафик')"
for i in $(seq 1 50); do
  [ "$(traffic_values)" = "$(sed 's/paidRate=[^ ]*/paidRate=/; s/freeRate=[^ ]*/freeRate=/' <<<"$after")" ] && break
  sleep 0.5
done
e2e_check "the rates fall to nothing once the feed has stopped" "$(traffic_values)" \
  "$(sed 's/paidRate=[^ ]*/paidRate=/; s/freeRate=[^ ]*/freeRate=/' <<<"$after")"

# The Internet at large, listed in neither file: the closed filter drops it.
unlisted=$(traffic_feed --from 198.18.0.7 --size 800 --count 10)
if [ "$dropped" = reach ]; then
  e2e_check "closed, unlisted: dropped, and handed to the socket all the same" "$unlisted" \
    "sent=10 bytes=8000 receivers=1"
  paid=38000
else
  e2e_check "closed, unlisted: dropped before the socket" "$unlisted" "sent=0 bytes=0 receivers=1 dropped=10"
  paid=30000
fi
traffic_wait_amounts $paid 60000 >/dev/null
e2e_check "closed, unlisted: paid $paid bytes" "$(traffic_amount_is "$(traffic_value paid)" $paid)" ok
traffic_open
e2e_check "opened" "$(e2e_tray_icon 2)" 2
e2e_check "open, unlisted: fed" "$(traffic_feed --from 198.18.0.7 --size 800 --count 10)" \
  "sent=10 bytes=8000 receivers=1"
paid=$((paid + 8000))
traffic_wait_amounts $paid 60000 >/dev/null
e2e_check "open, unlisted: 10 x 800 bytes more paid" "$(traffic_amount_is "$(traffic_value paid)" $paid)" ok
e2e_menu_choose 0
e2e_check "closed again" "$(e2e_tray_icon 1)" 1

# The route moves: the new address counts, the old one no longer does.
e2e_route 3 10.0.3.20
e2e_check "after the move the receiver is at the new address" "$(traffic_wait_receiver 10.0.3.20)" 10.0.3.20
traffic_feed --from 203.0.113.5 --to 10.0.2.15 --size 1000 --count 10 >/dev/null
traffic_feed --from 203.0.113.5 --size 500 --count 10 >/dev/null
paid=$((paid + 5000))
traffic_wait_amounts $paid 60000 >/dev/null
e2e_check "moved: only the new address's 10 x 500 bytes count" "$(traffic_amount_is "$(traffic_value paid)" $paid)" ok

# No route: no socket, nothing to feed, nothing counts.
e2e_route none
e2e_check "no route: no receiver" "$(traffic_wait_receiver none)" none
e2e_check "no route: the feeder finds no socket" "$(traffic_feed --count 5; echo "rc=$?")" $'sent=0 bytes=0 receivers=0\nrc=1'
sleep 1
e2e_check "no route: the amounts stay" "$(traffic_amount_is "$(traffic_value paid)" $paid) $(traffic_amount_is "$(traffic_value free)" 60000)" "ok ok"

# A stop in the middle of a feed.
e2e_route 2 10.0.2.15
traffic_wait_receiver 10.0.2.15 >/dev/null
traffic_feed --from 10.1.2.3 --size 1200 --rate 40000 --seconds 30 >/dev/null &
sleep 3
e2e_shot popup-live "$((800 - px))x$((600 - py))+$px+$py" >/dev/null
e2e_check "the feed counts again at the interface address" \
  "$(traffic_amount_is "$(traffic_value free)" 60000 | grep -c '^ok$')" 0
e2e_probe post "$E2E_CLASS" "$E2E_TITLE" WM_CLOSE >/dev/null
e2e_box_text 10 >/dev/null && e2e_box_press IDYES
e2e_wait_exit 20
e2e_check "stopped during the feed: exit code 0" "$E2E_RC" 0
e2e_check "stopped during the feed: the socket is closed" \
  "$(traffic_wait_receiver none 2) $(e2e_sim log | grep -c '^rcvall close address=10.0.2.15')" "none 2"
e2e_done
