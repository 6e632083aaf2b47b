#!/bin/sh
# lumvex-tool amount, rate and meter print exactly these lines (UTF-8).
tool=$1
fail=0
check() {
  expected=$1; shift
  actual=$("$tool" "$@" 2>/dev/null; echo "rc=$?")
  if [ "$actual" != "$expected" ]; then
    printf 'lumvex-tool %s\n  expected: %s\n  actual:   %s\n' "$*" "$expected" "$actual"
    fail=1
  fi
}
check "1,500К
rc=0" amount 1536
check "нет
rc=0" amount 0
check "100,50М
rc=0" amount 105381888
check "2,93КБ/с
rc=0" rate 3000
check "1,00МБ/c
rc=0" rate 1048576
check "
rc=0" rate 0.5
check "1000
rc=0" meter 100 3100 3100 3100
check "0
rc=0" meter
check "512
rc=0" meter 4294967040 4294967552
check "rc=2" amount
check "rc=2" amount 12abc
check "rc=2" rate 1 2
check "rc=2" meter 5 -1
check "rc=2" meter 99999999999999999999
exit $fail
