#!/bin/sh
# lumvex-tool xml and open print exactly these lines.
# xmlTool.sh [EMULATOR...] TOOL: the files are given by relative names, so a
# Windows build under Wine reads the same ones.
tool="$*"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
fail=0
check() {  # check EXPECTED ARGS...: output and exit code
  expected=$1; shift
  actual=$($tool "$@" 2>/dev/null; echo "rc=$?")
  if [ "$actual" != "$expected" ]; then
    printf 'lumvex-tool %s\n--- expected\n%s\n--- actual\n%s\n' "$*" "$expected" "$actual"
    fail=1
  fi
}
printf '<RANGES>\n  <NET addr="10.0.0.0" mask="255.0.0.0" free/>\n</RANGES>\n' >"r.xml"
check 'code=0 line=0 column=0
element "RANGES"
  element "NET"
    attr "addr"="10.0.0.0"
    attr "mask"="255.0.0.0"
    attr "free"
rc=0' xml "r.xml" RANGES

printf '<?xml version="1.0"?>\n<R a='"'"'\\"\t'"'"'>x\r\n\001\351"<!--c\n-->y<B/></R>' >"d.xml"
check 'code=0 line=0 column=0
document
  element "xml" decl
    attr "version"="1.0"
    element "R"
      attr "a"="\\\"\t"
      text "x\r\n\x01\xe9\""
      verbatim "<!--" "c\n" "-->"
      text "y"
      element "B"
rc=0' xml "d.xml"

printf '<RANGES>\n<NET addr=>' >"e.xml"
check 'code=8 line=2 column=12
rc=0' xml "e.xml" RANGES
check 'code=11 line=0 column=0
children=0
rc=0' xml --summary "none.xml"
check 'code=0 line=0 column=0
children=1
rc=0' xml --summary "r.xml" RANGES
check 'ok
rc=0' open "r.xml" ranges
check "XML Parsing error inside file 'r.xml'.
Error: Error: First Tag not found
At line 0, column 0.
Tag is 'PEERS'.
rc=255" open "r.xml" PEERS
printf '<RANGES><NET addr="&#49;"/></RANGES>' >"u.xml"
check "unknown escape character: '&#49;'code=16 line=1 column=20
rc=0" xml "u.xml" RANGES
check "unknown escape character: '&#49;'
XML Parsing error inside file 'u.xml'.
Error: Error: Unknown entity
At line 1, column 20.
rc=255" open "u.xml" RANGES
check 'rc=2' xml
check 'rc=2' xml --summary
check 'rc=2' xml a b c
check 'rc=2' open "r.xml"
exit $fail
