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
rm -rf "$dir/peers.xml" "$dir/usr.xml"
e2e_done
