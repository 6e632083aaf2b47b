# Range files that must not load, and a few near them that must, shared by
# the native run of lumvex-tool (tests/native/filter/rangeCases.sh) and the
# run of lumvex.exe under Wine (tests/e2e/shell/rangeFiles.sh): both read
# the files by their bare names and must give the same report and exit code.
#
# Each row: NAME|PEERS|USR|EXPECTED. A file is "-" (absent), "ok" (the
# sample), "fifo", "dir", "text:FORMAT" (printf FORMAT), "u16:FORMAT" or
# "u16bom:FORMAT" (that text as UTF-16LE, with a byte-order mark for the
# second), and "+odd" after either UTF-16 form adds one byte. EXPECTED is
# the report (exit code 255) or "loads N" (exit code 0 with N IPv4 range
# pairs in both files, which both forms filter; the samples hold 3 in
# peers.xml and 4 in usr.xml).

range_report() {  # FILE ERROR LINE COLUMN
  printf "XML Parsing error inside file '%s'.\nError: %s\nAt line %s, column %s." "$@"
}

range_net='<RANGES>\n  <NET addr="10.0.0.0" mask="255.0.0.0"/>\n'
range_cases=(
  # Missing and malformed files.
  "usr.xml missing|ok|-|$(range_report usr.xml 'Error: File not found' 0 0)"
  "peers.xml missing|-|ok|$(range_report peers.xml 'Error: File not found' 0 0)"
  "unexpected token|ok|text:<RANGES>\n<NET addr=>|$(range_report usr.xml 'Error: Unexpected token found' 2 12)"
  "carriage return counted on its line|ok|text:<RANGES>\r\n<NET addr=>|$(range_report usr.xml 'Error: Unexpected token found' 2 12)"
  "empty file|text:|ok|$(range_report peers.xml 'Error: First Tag not found' 0 0)
Tag is 'RANGES'."
  "no RANGES root|text:<NETS></NETS>|ok|$(range_report peers.xml 'Error: First Tag not found' 0 0)
Tag is 'RANGES'."
  # Addresses: four decimal numbers 0-255, nothing else.
  "mask 255.255|ok|text:${range_net}  <NET addr=\"10.1.0.0\" mask=\"255.255\"/>\n</RANGES>\n|$(range_report usr.xml 'Error: Mask is not valid' 3 3)"
  "address with a stray character|text:${range_net}  <NET addr=\"10.0.0.0>\" mask=\"255.0.0.0\"/>\n</RANGES>\n|ok|$(range_report peers.xml 'Error: Address is not valid' 3 3)"
  "address without its closing quote|text:<RANGES><NET addr=\"10.0.0.0 mask=\"255.0.0.0\"/></RANGES>|ok|$(range_report peers.xml 'Error: Address is not valid' 1 9)"
  "octet above 255|ok|text:<RANGES>\n<NET addr=256.1.1.1 mask=255.0.0.0/>\n</RANGES>|$(range_report usr.xml 'Error: Address is not valid' 2 1)"
  "negative address|ok|text:<RANGES>\n<NET addr=-1 mask=255.0.0.0/>\n</RANGES>|$(range_report usr.xml 'Error: Address is not valid' 2 1)"
  "leading space|ok|text:<RANGES>\n<NET addr=\" 10.0.0.1\" mask=255.0.0.0/>\n</RANGES>|$(range_report usr.xml 'Error: Address is not valid' 2 1)"
  "five numbers|ok|text:<RANGES>\n<NET addr=1.2.3.4.5 mask=255.0.0.0/>\n</RANGES>|$(range_report usr.xml 'Error: Address is not valid' 2 1)"
  "three numbers|ok|text:<RANGES>\n<NET addr=1.2.3 mask=255.0.0.0/>\n</RANGES>|$(range_report usr.xml 'Error: Address is not valid' 2 1)"
  "octal|ok|text:<RANGES>\n<NET addr=012.0.0.7 mask=255.0.0.0/>\n</RANGES>|$(range_report usr.xml 'Error: Address is not valid' 2 1)"
  "hexadecimal|ok|text:<RANGES>\n<NET addr=0x0A000005 mask=255.0.0.0/>\n</RANGES>|$(range_report usr.xml 'Error: Address is not valid' 2 1)"
  # IPv6 and the CIDR form: the prefix given once and within its family's
  # bounds; IPv4 masks are ones, then zeros.
  "IPv6 with two ::|ok|text:${range_net}  <NET addr=\"2001:db8::1::\" mask=\"64\"/>\n</RANGES>\n|$(range_report usr.xml 'Error: Address is not valid' 3 3)"
  "IPv6 with a zone id|ok|text:${range_net}  <NET addr=\"fe80::1%%eth0\"/>\n</RANGES>\n|$(range_report usr.xml 'Error: Address is not valid' 3 3)"
  "IPv6 prefix above 128|ok|text:${range_net}  <NET addr=\"2001:db8::\" mask=\"129\"/>\n</RANGES>\n|$(range_report usr.xml 'Error: Mask is not valid' 3 3)"
  "IPv4 prefix above 32|ok|text:${range_net}  <NET addr=\"192.0.2.0/33\"/>\n</RANGES>\n|$(range_report usr.xml 'Error: Mask is not valid' 3 3)"
  "CIDR beside a mask|text:${range_net}  <NET addr=\"192.0.2.0/24\" mask=\"255.255.255.0\"/>\n</RANGES>\n|ok|$(range_report peers.xml 'Error: Mask is not valid' 3 3)"
  "a mask with a gap|ok|text:${range_net}  <NET addr=\"10.1.0.0\" mask=\"255.0.255.0\"/>\n</RANGES>\n|$(range_report usr.xml 'Error: Mask is not valid' 3 3)"
  "IPv6 and CIDR entries load|text:${range_net}  <NET addr=\"2001:db8::\" mask=\"32\"/><NET addr=\"2001:DB8:1::/48\" free/>\n  <NET addr=\"::ffff:192.0.2.1\"/><NET addr=\"192.0.2.0/24\"/><NET addr=\"::\" mask=\"64\"/><NET addr=\"10.0.0.0/0\"/>\n</RANGES>\n|ok|loads 7"
  "all ones, zero, empty and absent values|text:<RANGES>\n<NET addr=255.255.255.255 mask=255.255.255.255/><NET addr=0.0.0.0 mask=255.0.0.0/><NET addr=\"\" mask=1.0.0.0/><NET addr=1.0.0.0/>\n</RANGES>|ok|loads 5"
  # Cut-off files: inside a quoted value, inside a tag; an unclosed root still loads.
  "cut inside a value|ok|text:${range_net}  <NET addr=\"10.1.0.0\" mask=\"255.|$(range_report usr.xml 'Error: File ends inside a tag' 3 34)"
  "cut inside a tag|text:${range_net}  <NET addr=\"10.1.0.0\"|ok|$(range_report peers.xml 'Error: File ends inside a tag' 3 23)"
  "root not closed|text:${range_net}|ok|loads 5"
  # Reports found inside the text say where.
  "NET closed with > instead of />|ok|text:${range_net}  <NET addr=\"10.1.0.0\" mask=\"255.255.0.0\">\n</RANGES>\n|$(range_report usr.xml 'Warning: Unmatched end tag' 4 10)"
  "unknown entity in an unused attribute|ok|text:${range_net}  <NET addr=\"10.1.0.0\" note=\"a&nbsp;b\"/>\n</RANGES>\n|unknown escape character: '&nbsp;'
$(range_report usr.xml 'Error: Unknown entity' 3 31)"
  # Names that are no regular file are refused at once.
  "peers.xml a pipe|fifo|ok|$(range_report peers.xml 'Error: Not a regular file' 0 0)"
  "usr.xml a folder|ok|dir|$(range_report usr.xml 'Error: Not a regular file' 0 0)"
  # UTF-16 or not, as the platform decides.
  "UTF-16 with a mark|u16bom:${range_net}</RANGES>|ok|loads 5"
  "UTF-16 without a mark|ok|u16:${range_net}</RANGES>|loads 4"
  "UTF-16 with a mark and a U+0000|u16bom:<RANGES>\0${range_net#<RANGES>}</RANGES>|ok|$(range_report peers.xml 'Error: Missing start tag name' 1 4)"
  "UTF-16 of odd size|ok|u16bom+odd:${range_net}</RANGES>|$(range_report usr.xml 'Error: Missing start tag name' 1 4)"
  "ANSI with a zero byte|text:<RANGES>\0<NET addr=\"10.0.0.0\" mask=\"255.0.0.0\"/></RANGES> \r\n|ok|$(range_report peers.xml 'Error: First Tag not found' 0 0)
Tag is 'RANGES'."
  "big-endian UTF-16|text:\xFE\xFF\0<\0R\0A\0N\0G\0E\0S\0>|ok|$(range_report peers.xml 'Error: First Tag not found' 0 0)
Tag is 'RANGES'."
)

# range_case_write DIR RECIPE FILE: makes DIR/FILE as RECIPE says (SAMPLES: the sample folder).
range_case_write() {
  local dir=$1 recipe=$2 file=$3 path=$1/$3
  rm -rf "$path"
  case "$recipe" in
    -) ;;
    ok) cp "$RANGE_SAMPLES/$file" "$path" ;;
    fifo) mkfifo "$path" ;;
    dir) mkdir "$path" ;;
    text:*) printf "${recipe#text:}" >"$path" ;;
    u16:*) printf "${recipe#u16:}" | iconv -f CP1251 -t UTF-16LE >"$path" ;;
    u16bom:*|u16bom+odd:*)
      { printf '\xFF\xFE'; printf "${recipe#*:}" | iconv -f CP1251 -t UTF-16LE
        [ "${recipe%%:*}" = u16bom+odd ] && printf 'x'; } >"$path" ;;
    *) printf "$recipe" >"$path" ;;
  esac
}
