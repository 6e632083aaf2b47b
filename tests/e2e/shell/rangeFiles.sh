#!/usr/bin/env bash
# Missing, malformed and unreadable range files: lumvex.exe gives the report
# on standard output and exit code 255 that lumvex-tool gives natively (the
# shared table in tests/ranges/badRangeFiles.sh); the files near them load.
source "$(dirname "$0")/../../../scripts/e2e-lib"
export RANGE_SAMPLES=$E2E_SAMPLES
source "$(dirname "$0")/../../ranges/badRangeFiles.sh"
e2e_setup rangeFiles
e2e_install
e2e_route 2 10.0.2.15
e2e_desktop

dir=$WINEPREFIX/drive_c/lumvex
for c in "${range_cases[@]}"; do
  IFS='|' read -r name peers usr _ <<<"$c"
  want=${c#*|*|*|}
  range_case_write "$dir" "$peers" peers.xml
  range_case_write "$dir" "$usr" usr.xml
  e2e_start
  case "$want" in
    loads\ *)
      e2e_wait_window
      e2e_check "$name: loads" "$(e2e_running && echo running)" running
      # The legacy filter's pairs (e2e_setup answers as Windows XP) but the DHCP one.
      e2e_check "$name: range pairs" "loads $(e2e_sim state | grep '^filter in' | grep -vc ' protocol=')" "$want"
      e2e_probe post "$E2E_CLASS" "$E2E_TITLE" WM_CLOSE >/dev/null
      e2e_box_text 10 >/dev/null && e2e_box_press IDYES
      e2e_wait_exit 20
      e2e_check "$name: exit code 0" "$E2E_RC" 0 ;;
    *)
      e2e_wait_exit 30
      e2e_check "$name: exit code 255" "$E2E_RC" 255
      e2e_check "$name: the report" "$(e2e_output)" "$want" ;;
  esac
done

# An IPv4-mapped entry lets its IPv4 address through in both forms (the
# legacy one first, as e2e_setup answers as Windows XP).
printf '<RANGES><NET addr="10.0.0.0" mask="255.0.0.0"/></RANGES>\n' >"$dir/peers.xml"
printf '<RANGES><NET addr="::ffff:198.51.100.7"/></RANGES>\n' >"$dir/usr.xml"
decide4() { e2e_sim decide "$1" "$2" "$3" 2; }
for form in legacy wfp; do
  [ "$form" = wfp ] && e2e_sim mode win10 >/dev/null
  e2e_start
  e2e_wait_window
  for i in $(seq 1 25); do
    [ "$(decide4 in 198.51.100.8 10.0.2.15)" = drop ] && break
    sleep 0.2
  done
  e2e_check "IPv4-mapped entry, $form form: its IPv4 address passes, its neighbour does not" \
    "$(decide4 in 198.51.100.7 10.0.2.15) $(decide4 out 10.0.2.15 198.51.100.7) $(decide4 in 198.51.100.8 10.0.2.15)" \
    "pass pass drop"
  e2e_probe post "$E2E_CLASS" "$E2E_TITLE" WM_CLOSE >/dev/null
  e2e_box_text 10 >/dev/null && e2e_box_press IDYES
  e2e_wait_exit 20
done
rm -rf "$dir/peers.xml" "$dir/usr.xml"
e2e_done
