#!/usr/bin/env bash
# A missing or malformed range file: the report on standard output and exit
# code 255.
source "$(dirname "$0")/../../../scripts/e2e-lib"
e2e_setup rangeFiles
e2e_install
e2e_route 2 10.0.2.15
e2e_desktop

dir=$WINEPREFIX/drive_c/lumvex
report() { printf "XML Parsing error inside file '%s'.\nError: %s\nAt line %s, column %s." "$@"; }

# case | peers.xml | usr.xml | expected report ("-": file absent, "ok": the sample)
cases=(
  "usr.xml missing|ok|-|$(report usr.xml 'Error: File not found' 0 0)"
  "peers.xml missing|-|ok|$(report peers.xml 'Error: File not found' 0 0)"
  "unexpected token|ok|<RANGES>\n<NET addr=>|$(report usr.xml 'Error: Unexpected token found' 2 12)"
  "carriage return counted on its line|ok|<RANGES>\r\n<NET addr=>|$(report usr.xml 'Error: Unexpected token found' 2 12)"
  "empty file|empty|ok|$(report peers.xml 'Error: First Tag not found' 0 0)
Tag is 'RANGES'."
  "no RANGES root|<NETS></NETS>|ok|$(report peers.xml 'Error: First Tag not found' 0 0)
Tag is 'RANGES'."
)
for c in "${cases[@]}"; do
  IFS='|' read -r name peers usr want <<<"$c"
  want=${c#*|*|*|}
  for f in peers usr; do
    rm -f "$dir/$f.xml"
    case "${!f}" in
      -) ;;
      ok) cp "$E2E_SAMPLES/$f.xml" "$dir/" ;;
      empty) : >"$dir/$f.xml" ;;
      *) printf "${!f}" >"$dir/$f.xml" ;;
    esac
  done
  e2e_start
  e2e_wait_exit 30
  e2e_check "$name: exit code 255" "$E2E_RC" 255
  e2e_check "$name: the report" "$(e2e_output)" "$want"
done
e2e_done
