#!/usr/bin/env bash
# The program carries its manifest: a resource of type 24 (RT_MANIFEST) with
# id 1, asking for administrator rights, naming Vista to 11, DPI aware and
# with Common Controls 6.
exe=${1:?usage: manifestCheck.sh lumvex.exe}
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
failures=0
check() {
  if [ "$2" = "$3" ]; then echo "ok   $1"; else echo "FAIL $1: expected $3, got $2"; failures=$((failures + 1)); fi
}
# The type entry 0x18 (indented once: a type, not an icon image's id) and,
# in its name table, the entry 0x1.
ids=$("$objdump" -p "$exe" | sed -n '/The .rsrc Resource Directory/,$p' |
  awk '/^[0-9a-f]+   Entry: ID: 0x000018,/ { t = 1; next } t && /^[0-9a-f]+     Entry: ID:/ { sub(",", "", $4); print $4; exit }')
check "an RT_MANIFEST resource with id 1" "$ids" 0x000001
text=$(tr -d '\0' <"$exe")
has() { grep -qF -- "$1" <<<"$text" && echo yes || echo no; }
check "requireAdministrator" "$(has 'level="requireAdministrator"')" yes
for os in e2011457-1546-43c5-a5fe-008deee3d3f0 35138b9a-5d96-4fbd-8e2d-a2440225f93a \
  4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
  check "supportedOS $os" "$(has "{$os}")" yes
done
check "DPI aware" "$(has '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>')" yes
check "Common Controls 6" "$(has 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"')" yes
[ "$failures" -eq 0 ]
