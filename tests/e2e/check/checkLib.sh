# The system check's report as its end-to-end tests read it.

# Reads "$report" into `text` (without its byte-order mark and carriage
# returns), keeps a copy as the artifact NAME.txt and prints it to the log.
check_read_report() {
  text=$(sed '1s/^\xEF\xBB\xBF//' "$report" 2>/dev/null | tr -d '\r')
  cp "$report" "$E2E_ARTIFACTS/$1.txt" 2>/dev/null
  echo "$text"
}

# A line's verdict: "да", "нет" or "не удалось проверить"; and its detail.
verdict() { sed -n "s/^$1: \(да\|нет\|не удалось проверить\)\( (.*)\)\?$/\1/p" <<<"$text"; }
detail() { sed -n "s/^$1: [^(]*(\(.*\))$/\1/p" <<<"$text"; }
