#!/usr/bin/env bash
# The counts' check on the lines that misled a check by bytes: a plain
# download, an upload-heavy link (inbound only small acknowledgements),
# IPTV-like multicast and a noisy flat LAN while the Internet is closed say
# nothing; the firewall hiding the inbound datagrams brings the balloon
# within the check's window. The simulated interface counts every frame with
# its framing, the LAN's noise and what the filter drops, which does not
# reach the receive-all socket as a fresh link has it, and does where the
# platform hands it on all the same. Minute ticks are sent rather than
# waited for.
#
#   countCheck.sh [hidden | reach]   what the filter drops (lumvex-sim link dropped)
here=$(dirname "$0")
source "$here/../../../scripts/e2e-lib"
source "$here/trafficLib.sh"
dropped=${1:-hidden}
e2e_setup "countCheck-$dropped"
e2e_install
e2e_sim mode win10 >/dev/null
e2e_route 2 10.0.2.15
# The fresh link's mode unless told otherwise.
[ "$dropped" = hidden ] || e2e_sim link dropped "$dropped" >/dev/null
e2e_check "the link's mode for drops" "$(e2e_sim link | sed -n 's/^dropped=//p')" "$dropped"
e2e_desktop

minute() { e2e_probe send "$E2E_CLASS" "$E2E_TITLE" WM_TIMER 10 >/dev/null; }
minutes() { local i; for i in $(seq 1 "$1"); do minute; done; }
share() { e2e_probe items '#32770' 'Трафик' 15 | sed -n 's/^15=//p'; }
unicast() { e2e_sim link | sed -n 's/^link index=2 .* unicast=\([0-9]*\).*/\1/p'; }
# The five minutes of a window after a feed: no balloon, and the share shown.
window_says() {
  minutes 5
  echo "$(e2e_balloon 1) $(share)"
}
shortfall="За последние 5 минут учтено лишь 0% пакетов, адресованных этому компьютеру и принятых сетевым \
интерфейсом. Возможно, брандмауэр Windows не пропускает их к Lumvex, у программы нет прав администратора \
или их перехватывает другой фильтр."

e2e_start
e2e_wait_window
traffic_wait_receiver 10.0.2.15 >/dev/null
traffic_popup
e2e_menu_choose 0
e2e_check "opened" "$(e2e_tray_icon 2)" 2
minute

# A plain download: 1,500-byte datagrams.
e2e_check "download fed" "$(traffic_feed --from 203.0.113.5 --size 1500 --count 1200)" \
  "sent=1200 bytes=1800000 receivers=1"
traffic_wait_amounts 1800000 0 >/dev/null
e2e_check "a plain download: nothing said" "$(window_says)" "none 100%"

# Upload-heavy: inbound only acknowledgements, 40 bytes in 64-byte frames
# (by bytes 62 % counted).
e2e_check "acknowledgements fed" "$(traffic_feed --from 203.0.113.5 --size 40 --count 3000)" \
  "sent=3000 bytes=120000 receivers=1"
traffic_wait_amounts 1920000 0 >/dev/null
e2e_check "the interface: 4200 unicast frames" "$(unicast)" 4200
e2e_check "an upload-heavy link: nothing said" "$(window_says)" "none 100%"

# IPTV: 5 MB of multicast beside a little unicast browsing.
e2e_check "IPTV fed" "$(traffic_feed --from 10.1.2.3 --to 239.1.2.3 --size 1316 --count 4000 --rate 4000000)" \
  "sent=4000 bytes=5264000 receivers=1"
traffic_feed --from 203.0.113.5 --size 1500 --count 1100 >/dev/null
traffic_wait_amounts 3570000 0 >/dev/null
e2e_check "multicast is no unicast" "$(unicast)" 5300
e2e_check "IPTV multicast: nothing said" "$(window_says)" "none 100%"

# A flat provider LAN while closed: the neighbours' unicast reaches the
# interface and the filter drops it; their broadcasts and ARP beside.
e2e_menu_choose 0
e2e_check "closed" "$(e2e_tray_icon 1)" 1
lan=$(traffic_feed --from 198.18.0.7 --size 300 --count 1500 --noise 2)
if [ "$dropped" = reach ]; then
  e2e_check "the LAN's traffic is dropped, and handed to the socket all the same" "$lan" \
    "sent=1500 bytes=450000 receivers=1 noise=3000"
  traffic_wait_amounts 4020000 0 >/dev/null
  lan_share=100%
else
  e2e_check "the LAN's traffic is dropped" "$lan" "sent=0 bytes=0 receivers=1 dropped=1500 noise=3000"
  lan_share=0%
fi
e2e_check "the interface counted it all the same" "$(unicast)" 6800
e2e_check "a noisy flat LAN while closed: the share shown, nothing said" "$(window_says)" "none $lan_share"

# The firewall hides the inbound datagrams: told within a window once open.
e2e_menu_choose 0
e2e_check "open again" "$(e2e_tray_icon 2)" 2
minute
e2e_sim firewall block-all >/dev/null
e2e_check "block-all hides them" "$(traffic_feed --from 203.0.113.5 --size 1500 --count 1200)" \
  "sent=0 bytes=0 receivers=1 hidden=1200"
minutes 4
e2e_check "not before the window is full" "$(e2e_balloon 1)" none
minute
e2e_check "the balloon with the possible causes" "$(e2e_balloon 10 "$shortfall")" "$shortfall"
e2e_check "the popup: 0 % counted" "$(share)" 0%

e2e_balloon_gone
e2e_menu_choose 4
[ "$(e2e_box_text 5)" = none ] || e2e_box_press IDYES
e2e_wait_exit 20
e2e_check "a clean exit" "$E2E_RC" 0
e2e_done
