#!/usr/bin/env bash
# The release zip as a user gets it: make-dist twice gives the same zip; its
# contents unpacked into a new prefix with the simulated service; lumvex.exe
# started from there with another current directory filters with the sample
# ranges, shows the filter-active icon, and closes through the close question
# with exit code 0 and its filter interface deleted.
source "$(dirname "$0")/../../../scripts/e2e-lib"
build=$(dirname "$E2E_BIN")
work=$build/dist-check
rm -rf "$work"; mkdir -p "$work"

"$e2e_lib_root/scripts/make-dist" "$build" "$work/a" >/dev/null
"$e2e_lib_root/scripts/make-dist" "$build" "$work/b" >/dev/null
zip=$(ls "$work"/a/lumvex-*.zip 2>/dev/null | head -n 1)
[ -n "$zip" ] || { echo "FAILED dist: make-dist made no zip"; exit 1; }
name=$(basename "$zip" .zip)
version=${name#lumvex-}
e2e_check "make-dist gives the same zip twice" "$(cmp -s "$zip" "$work/b/$name.zip" && echo same)" same
e2e_check "the zip holds one folder with the program, the range files, guide and licence" \
  "$(unzip -Z1 "$zip" | sort | tr '\n' ' ')" \
  "$name/LICENSE.txt $name/README.txt $name/lumvex.exe $name/peers.xml $name/usr.xml "

e2e_setup dist
unzip -q "$zip" -d "$WINEPREFIX/drive_c"
E2E_PROGRAM="C:\\$name\\lumvex.exe"
e2e_check "the program's version resource carries the zip's version" \
  "$(strings -el "$WINEPREFIX/drive_c/$name/lumvex.exe" | grep -x -m 1 "$version")" "$version"

e2e_route 2 192.0.2.50
e2e_desktop
# From C:\windows: the range files must still come from the program's folder.
e2e_start "$WINEPREFIX/drive_c/windows"
e2e_wait_window 30
e2e_check "it starts" "$(e2e_running && echo running)" running

state=
for _ in $(seq 1 25); do
  state=$(e2e_sim state)
  grep -q '^interface=.* bound=2 in=drop out=drop$' <<<"$state" && break
  sleep 0.2
done
e2e_check "its filter drops by default and is bound to the route's interface" \
  "$(grep -c '^interface=.* bound=2 in=drop out=drop$' <<<"$state")" 1
e2e_check "the DHCP client's pair first" "$(grep -m 1 '^filter in' <<<"$state")" \
  "filter in 0.0.0.0/0.0.0.0 0.0.0.0/0.0.0.0 protocol=17 67-67 68-68"
e2e_check "one inbound filter per sample range, in file order" \
  "$(grep -v ' protocol=' <<<"$state" | sed -n 's/^filter in \([^ ]*\) .*/\1/p' | tr '\n' ' ')" \
  "10.0.0.0/255.0.0.0 192.0.2.0/255.255.255.0 198.51.100.0/255.255.255.0 192.168.0.0/255.255.0.0 172.16.0.0/255.240.0.0 203.0.113.0/255.255.255.128 203.0.113.200/255.255.255.255 "
e2e_check "the Internet starts closed" "$(e2e_sim_value passall)" 0
e2e_check "the tray shows the filter-active icon" "$(e2e_tray_icon 1)" 1

e2e_probe post "$E2E_CLASS" "$E2E_TITLE" WM_CLOSE >/dev/null
e2e_check "closing asks first" "$(e2e_box_text 20)" \
  "Вы действительно хотите отключить фильтрацию внешнего трафика?"
e2e_box_press IDYES
e2e_wait_exit 20
e2e_check "it ends with exit code 0" "$E2E_RC" 0
e2e_check "and deletes its filter interface" "$(e2e_sim log | tail -n 1 | cut -d' ' -f1)" delete
e2e_done
