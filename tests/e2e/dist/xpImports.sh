#!/usr/bin/env bash
# Windows XP SP3 starts the program: it imports none of the functions of
# vistaImports.txt (one missing import and XP's loader refuses the whole
# program; Wine has them all, whatever Windows it imitates, so only the
# import table shows it), and its subsystem version is at most XP's 5.1.
# The check must see the fault where it is: the simulated IP Helper, built
# for Vista and later only, is named with its Vista imports.
exe=${1:?usage: xpImports.sh lumvex.exe vista-only.dll}
vistaOnly=${2:?usage: xpImports.sh lumvex.exe vista-only.dll}
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
list=$(dirname "$0")/vistaImports.txt
failures=0
check() {
  if [ "$2" = "$3" ]; then echo "ok   $1"; else
    echo "FAIL $1"
    echo "     expected: $3"
    echo "     actual:   $2"
    failures=$((failures + 1))
  fi
}

# "dll function" for each import by name, the DLL in lower case.
imports() {
  "$objdump" -p "$1" | awk '
    /^\tDLL Name: / { dll = tolower($3); next }
    /^$/ { next }
    dll != "" && /^\t[0-9a-f]+\t/ { print dll, $NF }
    /^The Export Tables|^PE File Base Relocations|^The Delay Import/ { dll = "" }'
}

# The imports that XP lacks: "dll function (Windows N on)".
vista_imports() {
  imports "$1" | awk '
    NR == FNR {
      if ($0 ~ /^#/ || NF < 3) next
      if ($2 == "*") whole[tolower($1)] = $3; else named[tolower($1) " " $2] = $3
      next
    }
    { for (d in whole) if ($1 == d || (d ~ /\*$/ && index($1, substr(d, 1, length(d) - 1)) == 1)) { print $0, "(Windows " whole[d] " on)"; next } }
    ($0 in named) { print $0, "(Windows " named[$0] " on)" }' "$list" -
}

check "the import table is read" "$(imports "$exe" | grep -c '^kernel32.dll ' | awk '$1 > 0 { print "yes" }')" yes
found=$(vista_imports "$exe")
check "no import that Windows XP SP3 lacks" "${found:-none}" none
sub=$("$objdump" -p "$exe" | awk '$1 == "MajorSubsystemVersion" { ma = $2 } $1 == "MinorSubsystemVersion" { mi = $2 } END { print ma "." mi }')
check "subsystem version at most 5.1" "$(awk -v v="$sub" 'BEGIN { split(v, p, "."); print (p[1] < 5 || (p[1] == 5 && p[2] <= 1)) ? "yes" : "no (" v ")" }')" yes

check "the check names a Vista-only library's imports" \
  "$(vista_imports "$vistaOnly" | grep -E '^kernel32.dll (GetTickCount64|CreateThreadpoolWait|InitOnceExecuteOnce) ' | sort | tr '\n' ';')" \
  "kernel32.dll CreateThreadpoolWait (Windows Vista on);kernel32.dll GetTickCount64 (Windows Vista on);kernel32.dll InitOnceExecuteOnce (Windows Vista on);"
[ "$failures" -eq 0 ]
