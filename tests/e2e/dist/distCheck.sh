#!/usr/bin/env bash
# distCheck.sh BUILD_DIR: builds the release zip from BUILD_DIR (twice: the
# zip must come out the same), unpacks it into a new Wine prefix with the
# simulated IP Helper, starts lumvex.exe from there with another current
# directory, checks that it filtered with the sample ranges and shows the
# filter-active icon, closes it through the close question and expects exit
# code 0 with the filter interface deleted.
set -uo pipefail
build=$(realpath "$1")
root=$(cd "$(dirname "$0")/../../.." && pwd)
: "${LUMVEX_WINE_HOME:?}"
work=$build/dist-check
rm -rf "$work"; mkdir -p "$work"
tmp=$work/tmp; mkdir -p "$tmp"
fail() { echo "dist_zip: $*"; exit 1; }

# --- the zip
"$root/scripts/make-dist" "$build" "$work/a" >/dev/null || fail "make-dist failed"
"$root/scripts/make-dist" "$build" "$work/b" >/dev/null || fail "make-dist failed"
zip=$(ls "$work"/a/lumvex-*.zip) || fail "no zip"
cmp -s "$zip" "$work/b/$(basename "$zip")" || fail "two runs of make-dist gave different zips"
version=$(basename "$zip" .zip); version=${version#lumvex-}
folder=lumvex-$version
listing=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
[ "$listing" = "$folder/LICENSE.txt $folder/README.txt $folder/lumvex.exe $folder/peers.xml $folder/usr.xml " ] ||
  fail "unexpected zip contents: $listing"

# --- a fresh prefix with the simulated service; every program runs in one
# virtual desktop, so lumvex.exe's own exit code reaches us.
export LUMVEX_WINE_SIM=full
source "$root/scripts/wine-env"
lumvex_wine_stop >/dev/null 2>&1
rm -rf "$LUMVEX_WINE_HOME"
mkdir -p "$LUMVEX_WINE_HOME"
trap 'lumvex_wine_stop >/dev/null 2>&1' EXIT
lumvex_display
lumvex_prefix
# Wine's helpers outlive each program: their output goes to files, never to
# a pipe that CTest reads.
w() { wine "$@" </dev/null >"$tmp/out" 2>"$tmp/err"; local rc=$?; cat "$tmp/out"; return $rc; }
w reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d LumvexDist /f >/dev/null
w reg add 'HKCU\Software\Wine\Explorer\Desktops' /v LumvexDist /d 800x600 /f >/dev/null
unzip -q "$zip" -d "$WINEPREFIX/drive_c" || fail "unzip failed"
exe="C:\\$folder\\lumvex.exe"
probe=$(winepath -w "$build/bin/lumvex-probe.exe" 2>/dev/null)
[ -f "$build/bin/lumvex-probe.exe" ] || fail "lumvex-probe.exe is not built"

# The version resource carries the zip's version.
strings -el "$WINEPREFIX/drive_c/$folder/lumvex.exe" | grep -qx "$version" ||
  fail "lumvex.exe has no version string $version"

w lumvex-sim reset >/dev/null
w lumvex-sim route 2 192.0.2.50 >/dev/null || fail "lumvex-sim route failed"

# Started from C:\windows: the range files must come from the program's folder.
(cd "$WINEPREFIX/drive_c/windows" &&
  wine "$exe" </dev/null >"$work/lumvex.out" 2>"$work/lumvex.err"; echo $? >"$work/lumvex.rc") &
runner=$!

found=
for _ in $(seq 60); do
  if w "$probe" wait Lumvex_wndlcass Lumvex 1 >/dev/null; then found=1; break; fi
  [ -s "$work/lumvex.rc" ] && break
  sleep 0.5
done
[ -n "$found" ] || { cat "$work/lumvex.out"; fail "lumvex.exe did not start (rc $(cat "$work/lumvex.rc" 2>/dev/null))"; }

# Bound to the route's interface with one filter pair per sample range (7).
state=
for _ in $(seq 40); do
  state=$(w lumvex-sim state)
  grep -q '^interface=.* bound=2 in=drop out=drop' <<<"$state" && break
  sleep 0.25
done
grep -q '^interface=.* bound=2 in=drop out=drop' <<<"$state" || fail "filter not bound: $state"
pairs=$(grep -c '^filter in ' <<<"$state")
[ "$pairs" -eq 7 ] || fail "expected 7 range filter pairs from the sample files, found $pairs: $state"
grep -q '^filter in 203.0.113.200/255.255.255.255 ' <<<"$state" || fail "usr.xml's host range missing: $state"
grep -q '^passall=0' <<<"$state" || fail "the Internet should start closed: $state"

icon=
for _ in $(seq 20); do
  icon=$(w "$probe" trayicon "$exe") && grep -q '^icon=1 ' <<<"$icon" && break
  sleep 0.5
done
grep -q '^icon=1 ' <<<"$icon" || fail "tray icon is not the filter-active one: $icon"

# Close: the question comes because the Internet is closed; Yes ends it.
w "$probe" post Lumvex_wndlcass Lumvex WM_CLOSE >/dev/null || fail "cannot post WM_CLOSE"
question=$(w "$probe" box-wait 20 | tr -d "\r") || fail "no close question"
[ "$question" = "Вы действительно хотите отключить фильтрацию внешнего трафика?" ] ||
  fail "unexpected question: $question"
w "$probe" press IDYES >/dev/null || fail "cannot answer the question"
w "$probe" gone Lumvex_wndlcass Lumvex 20 >/dev/null || fail "main window still there"
for _ in $(seq 40); do [ -s "$work/lumvex.rc" ] && break; sleep 0.25; done
wait "$runner" 2>/dev/null
rc=$(cat "$work/lumvex.rc" 2>/dev/null)
[ "$rc" = 0 ] || fail "lumvex.exe exit code ${rc:-none}, expected 0"
log=$(w lumvex-sim log)
tail -n 2 <<<"$log" | grep -q '^delete interface=' || fail "filter interface not deleted at exit: $log"
echo "dist_zip: $folder unpacked, ran, filtered 7 ranges, closed with 0"
