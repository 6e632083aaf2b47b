#!/usr/bin/env bash
# Nothing here relies on a function Windows does not have:
#   realExports.sh SOURCE_DIR BIN_DIR
# 1. every export of each simulated DLL in BIN_DIR (iphlpsim*.dll, installed
#    as iphlpapi.dll; fwpsim.dll, installed as fwpuclnt.dll), implemented or
#    forwarded to Wine's, is a function the real DLL exports;
# 2. every function the program binds by name at run time (GetProcAddress,
#    FindFunction and the wrappers around them; the names in a table of
#    names the lookup walks) is exported by the real DLL it is looked up in,
#    and each of IP Helper's has a line in scripts/legacy-exports.txt that
#    says since when; the legacy filter form (filter/legacy/), the one that
#    works on Windows XP, binds only functions Windows XP's DLL has;
# 3. so do the names the simulation looks up in Wine's DLLs, the Wine tests
#    bind, and the native tests' fake libraries offer.
# The real DLL's exports are those of MinGW-w64's import library
# (scripts/real-exports). A lookup the check cannot read fails it.
set -uo pipefail
src=${1:?usage: realExports.sh SOURCE_DIR BIN_DIR}
bin=${2:?usage: realExports.sh SOURCE_DIR BIN_DIR}
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
export OBJDUMP=$objdump
legacy=$src/scripts/legacy-exports.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# The real DLL's names, once per DLL.
real() {
  local file=$work/real.$1
  [ -f "$file" ] || bash "$src/scripts/real-exports" "$1" "$file" || : >"$file"
  echo "$file"
}
exported() { grep -qxF -- "$2" "$(real "$1")"; }

# The export names of a PE file.
exports_of() {
  "$objdump" -p "$1" | awk '
    /^\[Ordinal\/Name Pointer\] Table/ { t = 1; next }
    t && /^\t\[ *[0-9]+\] / { sub(/^\t\[ *[0-9]+\] /, ""); print; next }
    t { t = 0 }'
}

# "FILE DLL NAME" for each name bound by a lookup in the sources given, and
# "FILE ? TEXT" for a lookup whose name cannot be read. A source is read as
# one line without comments; a lookup is a call of GetProcAddress or
# FindFunction, or of a function of the same file that takes the name as
# `const char* name` and passes it to one; its name is the first string in the
# call's statement that is not a DLL's; LUMVEX_BIND(module, table, Name)
# binds Name, and LUMVEX_BIND_STDCALL(module, table, Name, bytes) _Name@bytes
# (the macros' own definitions are not read). A lookup by a variable `name` reads
# the names of a table the file refers to (k...Names), or passes its own
# caller's name on. The DLL is the one the file names; a file that binds from
# a module loaded elsewhere is listed in `homes`.
bindings() {
  local f
  for f in "$@"; do
    printf '%s\t' "${f#"$src"/}"
    sed -e 's@//.*$@@' -e ':a' -e '/\\$/{N;ba' -e '}' -e '/^[[:space:]]*#[[:space:]]*define/d' "$f" | tr '\n\t' '  ' | sed -e 's@/\*[^*]*\*\+\([^/*][^*]*\*\+\)*/@ @g'
    echo
  done >"$work/sources"
  awk -F '\t' '
    BEGIN {
      homes["filter/wfp/wfpApi.h"] = "fwpuclnt.dll"                # BindEngine: the WFP forms module
      homes["filter/interfaceCountersWin32.cpp"] = "iphlpapi.dll"  # RouteApi.module
      homes["filter/ipv6StatisticsWin32.cpp"] = "iphlpapi.dll"     # RouteApi.module
      homes["app/systemCheckEchoWin32.cpp"] = "iphlpapi.dll"       # RouteApi.module
      homes["tests/wine/filter/linkWineTest.cpp"] = "iphlpapi.dll" # RouteApi.module
      wine["iphlpwine.dll"] = "iphlpapi.dll"; wine["fwpuwine.dll"] = "fwpuclnt.dll"
    }
    # Pass 1: the tables of names.
    NR == FNR {
      text = $2
      while (match(text, /k[A-Za-z0-9]*Names[ ]*\[[0-9]*\][ ]*=[ ]*\{[^}]*\}/)) {
        t = substr(text, RSTART, RLENGTH); text = substr(text, RSTART + RLENGTH)
        n = t; sub(/[ ]*\[.*/, "", n)
        body = t; sub(/^[^{]*\{/, "", body)
        while (match(body, /"[^"]*"/)) { table[n] = table[n] " " substr(body, RSTART + 1, RLENGTH - 2); body = substr(body, RSTART + RLENGTH) }
      }
      next
    }
    {
      file = $1; text = $2
      # The DLLs the file names.
      dll = ""; count = 0; rest = text
      while (match(rest, /"[A-Za-z0-9_]+\.[dD][lL][lL]"/)) {
        d = tolower(substr(rest, RSTART + 1, RLENGTH - 2)); rest = substr(rest, RSTART + RLENGTH)
        if (d in wine) d = wine[d]
        if (!(d in seen)) { seen[d] = 1; count++; dll = (dll == "" ? d : dll "," d) }
      }
      for (d in seen) delete seen[d]
      if (file in homes) { dll = homes[file]; count = 1 }
      # The bindings named by their fields.
      rest = text
      while (match(rest, /LUMVEX_BIND(_STDCALL)?[ ]*\([^()]*\)/)) {
        b = substr(rest, RSTART, RLENGTH); rest = substr(rest, RSTART + RLENGTH)
        decorated = b ~ /^LUMVEX_BIND_STDCALL/
        args = b; sub(/^[^(]*\(/, "", args); sub(/\)$/, "", args)
        n = split(args, arg, ",")
        for (i = 1; i <= n; i++) gsub(/^[ ]+|[ ]+$/, "", arg[i])
        if (!decorated && n == 3 && arg[3] ~ /^[A-Za-z][A-Za-z0-9_]*$/) bound(file, dll, count, arg[3], b)
        else if (decorated && n == 4 && arg[3] ~ /^[A-Za-z][A-Za-z0-9_]*$/ && arg[4] ~ /^[0-9]+$/) bound(file, dll, count, "_" arg[3] "@" arg[4], b)
        else print file, "?", b
      }
      # The lookup functions: the two, and the files wrappers.
      delete calls; calls["GetProcAddress"] = 1; calls["FindFunction"] = 1
      rest = text; wrapper = 0
      passes = text ~ /(GetProcAddress|FindFunction)[ ]*\([^;]*[^A-Za-z0-9_]name[^A-Za-z0-9_]/
      while (passes && match(rest, /[A-Za-z_][A-Za-z0-9_]*(<[^;{}()]*>)?[ ]*\([^()]*const char[ ]*\*[ ]*name[ ]*[,)]/)) {
        w = substr(rest, RSTART, RLENGTH); rest = substr(rest, RSTART + RLENGTH)
        sub(/[<( ].*/, "", w); calls[w] = 1; wrapper = 1
      }
      if (passes && text ~ /\][ ]*\([^()]*const char[ ]*\*[ ]*name[ ]*[,)]/) wrapper = 1  # a lambda
      # The tables it refers to.
      tables = ""
      for (n in table) { probe = text; gsub(n "[ ]*\\[[0-9]*\\][ ]*=", "", probe); if (index(probe, n)) tables = tables table[n] }
      for (c in calls) {
        rest = text
        while (match(rest, "(^|[^A-Za-z0-9_])" c "(<[^;{}]*>)?[ ]*\\(")) {
          seg = substr(rest, RSTART + RLENGTH); rest = seg
          sub(/[;{].*/, "", seg)
          if (seg ~ /^[^()]*const char[ ]*\*/) continue                # its definition
          name = ""; probe = seg
          while (match(probe, /"[^"]*"/)) {
            s = substr(probe, RSTART + 1, RLENGTH - 2); probe = substr(probe, RSTART + RLENGTH)
            if (s !~ /\.[dD][lL][lL]$/) { name = s; break }
          }
          if (name ~ /^_?[A-Za-z][A-Za-z0-9_]*(@[0-9]+)?$/) { bound(file, dll, count, name, seg); continue }
          if (name != "") { print file, "?", c "(" seg; continue }
          if (seg ~ /(^|[^A-Za-z0-9_])name([^A-Za-z0-9_]|$)/) {
            if (tables != "") { m = split(tables, list, " "); for (i = 1; i <= m; i++) bound(file, dll, count, list[i], seg); continue }
            if (wrapper) continue                                     # passes its callers name on
          }
          print file, "?", c "(" seg
        }
      }
    }
    function bound(file, dll, count, name, seg) {
      if (count == 1) print file, dll, name
      else print file, "?", "binds " name " but names " (count ? "several DLLs (" dll ")" : "no DLL") ": say in the check which"
    }' "$work/sources" "$work/sources" | sort -u
}

# "FILE DLL NAME" for each name a native test's fake library offers.
fake_exports() {
  local f dll
  for f in "$@"; do
    case "${f##*/}" in
      fakeIpHelper.cpp) dll=iphlpapi.dll ;;
      fakeWfp.cpp | firewallPermitTest.cpp) dll=fwpuclnt.dll ;;
      *) dll="" ;;
    esac
    grep -oE '\{ *"[A-Za-z_][A-Za-z0-9_]*(@[0-9]+)?", *(Address\(|reinterpret_cast<void ?\*>)' "$f" |
      sed -E 's/^\{ *"([^"]*)".*/\1/' | while read -r name; do
      if [ -n "$dll" ]; then echo "${f#"$src"/} $dll $name"; else echo "${f#"$src"/} ? offers $name: say in the check which DLL it fakes"; fi
    done
  done | sort -u
}

# Holds each "FILE DLL NAME" of standard input to the real DLL; $1 says what
# the name is to the file.
judge() {
  local what=$1 file dll name
  while read -r file dll name; do
    if [ "$dll" = "?" ]; then fail "$file: a lookup the check cannot read: $name"; continue; fi
    if ! exported "$dll" "$name"; then fail "$file $what $name, which $dll does not export"; continue; fi
    echo "ok   $file $what $name ($dll)"
  done
}

sources() { find "$@" -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort; }

echo "== the real DLLs' lists"
for d in iphlpapi.dll fwpuclnt.dll ws2_32.dll user32.dll kernel32.dll; do
  n=$(wc -l <"$(real "$d")")
  if [ "$n" -gt 0 ]; then echo "ok   $d: $n names"; else fail "$d: no export list (scripts/real-exports)"; fi
done
# What they must and must not say: the decorated legacy names, and none of
# the kernel-mode engine-state functions or of Wine's extras.
for n in _PfCreateInterface@24 GetIfEntry2 GetIpAddrTable; do
  exported iphlpapi.dll "$n" && echo "ok   iphlpapi.dll has $n" || fail "iphlpapi.dll's list lacks $n"
done
for n in _PfCreateInterface AllocateAndGetIfTableFromStack; do
  exported iphlpapi.dll "$n" && fail "iphlpapi.dll's list has $n" || echo "ok   iphlpapi.dll has no $n"
done
exported fwpuclnt.dll FwpmEngineOpen0 && echo "ok   fwpuclnt.dll has FwpmEngineOpen0" || fail "fwpuclnt.dll's list lacks FwpmEngineOpen0"
for n in FwpmBfeStateGet0 WfpFillIkeProposal; do
  exported fwpuclnt.dll "$n" && fail "fwpuclnt.dll's list has $n" || echo "ok   fwpuclnt.dll has no $n"
done
# Each line of the legacy list names a real export.
while read -r dll name since; do
  exported "$dll" "$name" && echo "ok   legacy-exports.txt: $dll $name (Windows $since on)" ||
    fail "legacy-exports.txt names $name, which $dll does not export (MinGW-w64's import library has no such function)"
done < <(grep -vE '^(#|[[:space:]]*$)' "$legacy")

echo "== the simulated DLLs export only what the real ones do"
stand_ins=0
for f in "$bin"/iphlpsim*.dll "$bin"/fwpsim.dll; do
  [ -f "$f" ] || continue
  case "${f##*/}" in iphlpsim*) dll=iphlpapi.dll ;; *) dll=fwpuclnt.dll ;; esac
  stand_ins=$((stand_ins + 1))
  names=$(exports_of "$f")
  [ -n "$names" ] || { fail "${f##*/}: no exports read"; continue; }
  extra=$(comm -23 <(sort -u <<<"$names") "$(real "$dll")")
  if [ -z "$extra" ]; then echo "ok   ${f##*/}: its $(wc -l <<<"$names") exports are all $dll's"; else
    while read -r n; do fail "${f##*/} (for $dll) exports $n, which $dll does not export"; done <<<"$extra"
  fi
done
[ "$stand_ins" -gt 1 ] || fail "no simulated DLL in $bin (build the lumvex_sim target)"

echo "== the program binds only what the real DLLs export"
mapfile -t program < <(sources "$src"/app "$src"/filter "$src"/platform "$src"/popup "$src"/traffic "$src"/usage "$src"/xml "$src"/texts "$src"/tools)
bindings "${program[@]}" >"$work/program"
judge binds <"$work/program"
# The names the check must see, or it reads nothing.
for want in "filter/legacy/legacyForm.cpp iphlpapi.dll _PfCreateInterface@24" \
  "filter/wfp/wfpApi.h fwpuclnt.dll FwpmEngineOpen0" "filter/firewallPermit.cpp fwpuclnt.dll FwpmGetAppIdFromFileName0" \
  "filter/packetFilterBinding.cpp iphlpapi.dll GetBestInterface" "app/windowDpi.cpp user32.dll GetDpiForWindow" \
  "platform/tickCountWin32.cpp kernel32.dll GetTickCount64"; do
  grep -qxF "$want" "$work/program" && echo "ok   found: $want" || fail "the check did not find: $want"
done
# IP Helper's, with since when; the legacy form's are Windows XP's.
while read -r file dll name; do
  [ "$dll" = iphlpapi.dll ] || continue
  since=$(awk -v n="$name" '$1 == "iphlpapi.dll" && $2 == n { print $3 }' "$legacy")
  if [ -z "$since" ]; then fail "$file binds $name: scripts/legacy-exports.txt does not say since when iphlpapi.dll has it"; continue; fi
  case "$file:$since" in
    filter/legacy/*:2000 | filter/legacy/*:XP) echo "ok   $file binds $name, which Windows XP's iphlpapi.dll exports" ;;
    filter/legacy/*) fail "$file binds $name for the legacy form, which Windows XP's iphlpapi.dll does not export (Windows $since on)" ;;
  esac
done <"$work/program"

# And it sees a fault where there is one: a made-up source that binds a
# function user32.dll lacks through a wrapper, and one whose name it cannot read.
mkdir -p "$work/made"
cat >"$work/made/up.cpp" <<'SOURCE'
template <class F>
void Look(HMODULE m, const char* name, F& f) { f = reinterpret_cast<F>(GetProcAddress(m, name)); }
void Use() {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  Look(user32, "GetDpiForWindow", a);  // Look(user32, "Commented", a);
  Look(user32,
       "NoSuchFunction0", b);
  FindFunction(user32, Pick(), c);
  LUMVEX_BIND(user32, t, NoSuchBound0);
}
SOURCE
made=$(bindings "$work/made/up.cpp" | judge binds | sed "s@$work/made/@@")
check_made() {
  grep -qxF "$2" <<<"$made" && echo "ok   a made-up source: $1" || fail "a made-up source: no line \"$2\" in: $made"
}
check_made "a real function passes" "ok   up.cpp binds GetDpiForWindow (user32.dll)"
check_made "one user32.dll lacks is named" "FAIL up.cpp binds NoSuchFunction0, which user32.dll does not export"
check_made "a name it cannot read is reported" "FAIL up.cpp: a lookup the check cannot read: FindFunction(user32, Pick(), c)"
check_made "a field bound by its name is named" "FAIL up.cpp binds NoSuchBound0, which user32.dll does not export"
[ "$(grep -c . <<<"$made")" -eq 4 ] || fail "a made-up source: more than four lines: $made"

echo "== the simulation's lookups and the tests' bindings name real functions"
mapfile -t others < <(sources "$src"/sim "$src"/tests/wine)
bindings "${others[@]}" >"$work/others"
judge binds <"$work/others"
mapfile -t fakes < <(sources "$src"/tests/native | xargs grep -lE '\{ *"[A-Za-z_][A-Za-z0-9_@]*", *(Address\(|reinterpret_cast<void ?\*>)' 2>/dev/null)
fake_exports "${fakes[@]}" >"$work/fakes"
judge fakes <"$work/fakes"

echo
if [ "$failures" -eq 0 ]; then echo "all real"; exit 0; fi
echo "$failures failures: a function above is not the real DLL's (see the README's tests)"
exit 1
