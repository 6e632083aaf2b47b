#!/usr/bin/env bash
# The table of bad range files through lumvex-tool ranges: the same report
# and exit code the program gives under Wine (tests/e2e/shell/rangeFiles.sh).
# rangeCases.sh TOOL SAMPLES
set -u
tool=$1
export RANGE_SAMPLES=$2
source "$(dirname "$0")/../../ranges/badRangeFiles.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
for c in "${range_cases[@]}"; do
  IFS='|' read -r name peers usr _ <<<"$c"
  want=${c#*|*|*|}
  range_case_write "$dir" "$peers" peers.xml
  range_case_write "$dir" "$usr" usr.xml
  out=$(cd "$dir" && timeout 10 "$tool" ranges 2>/dev/null)
  rc=$?
  case "$want" in
    loads\ *) got="loads $(grep -c ' pass [0-9.]* [0-9.]*$' <<<"$out")"; wantrc=0 ;;
    *) got=$out; wantrc=255 ;;
  esac
  if [ "$rc" != "$wantrc" ] || [ "$got" != "$want" ]; then
    printf 'FAIL %s (exit %s, expected %s)\n--- expected\n%s\n--- actual\n%s\n' "$name" "$rc" "$wantrc" "$want" "$got"
    fail=1
  else
    echo "ok   $name"
  fi
done
exit $fail
