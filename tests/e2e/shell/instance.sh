#!/usr/bin/env bash
# Single instance: a running lumvex.exe turns a second start away with exit
# code 2; windows that share only the class or only the title do not; a
# start while the previous copy is still ending (its window gone, its filter
# still being removed) waits for that copy and then runs; of twenty starts at
# the same moment (autorun and a double click at logon) exactly one runs.
source "$(dirname "$0")/../../../scripts/e2e-lib"
e2e_setup instance
e2e_install
e2e_route 2 10.0.2.15
e2e_desktop

probe=$E2E_BIN/lumvex-probe.exe
(wine "$probe" decoy "$E2E_CLASS" "Lumvex 2" 120 </dev/null >/dev/null 2>&1 &)
(wine "$probe" decoy LumvexDecoy "$E2E_TITLE" 120 </dev/null >/dev/null 2>&1 &)
e2e_probe wait "$E2E_CLASS" "Lumvex 2" 15 >/dev/null
e2e_probe wait LumvexDecoy "$E2E_TITLE" 15 >/dev/null
e2e_check "decoys are up" "$(e2e_probe find "$E2E_CLASS" "Lumvex 2" | cut -c1-5)/$(e2e_probe find LumvexDecoy "$E2E_TITLE" | cut -c1-5)" "hwnd=/hwnd="

e2e_start
e2e_wait_window
e2e_check "starts beside a window of its class with another title and one of its title with another class" \
  "$(e2e_running && e2e_probe find "$E2E_CLASS" "$E2E_TITLE" | sed 's/hwnd=[^ ]* //; s/ pid=.*//')" "visible=0"
e2e_check "the first instance set up its filter" "$(e2e_sim_wait interfaces 1)" 1
first=$E2E_PID

e2e_start
e2e_wait_exit 20
e2e_check "a second start ends with exit code 2" "$E2E_RC" 2
e2e_check "and shows nothing" "$(e2e_probe box)" none
e2e_check "and creates no filter interface" "$(e2e_sim_value interfaces)" 1
e2e_check "and writes no settings" "$(e2e_wine reg query 'HKCU\Software\Lumvex' >/dev/null 2>&1; echo $?)" 1
e2e_check "the first instance still runs" "$(kill -0 "$first" 2>/dev/null && echo yes)" yes

e2e_probe post "$E2E_CLASS" "$E2E_TITLE" WM_CLOSE >/dev/null
e2e_box_text 10 >/dev/null && e2e_box_press IDYES
E2E_PID=$first
e2e_wait_exit 20
e2e_check "the first instance ended" "$E2E_RC $(e2e_sim_value interfaces)" "0 0"

# The previous copy is held in its end: the simulated service's lock, which
# its filter removal needs, is taken before the close (and let go after 6 s).
e2e_start
e2e_wait_window
e2e_check "a copy runs again" "$(e2e_sim_wait interfaces 1)" 1
ending=$E2E_PID
held=$LUMVEX_WINE_HOME/hold.out
(wine "$probe" hold LumvexSim.Mutex 6 </dev/null >"$held" 2>&1 &)
for i in $(seq 1 100); do grep -q '^held' "$held" 2>/dev/null && break; sleep 0.1; done
e2e_check "the service's lock is held" "$(tr -d '\r' <"$held")" held
e2e_probe post "$E2E_CLASS" "$E2E_TITLE" WM_CLOSE >/dev/null
e2e_box_text 10 >/dev/null && e2e_box_press IDYES
e2e_probe gone "$E2E_CLASS" "$E2E_TITLE" 10 >/dev/null
e2e_check "that copy is ending: its window is gone, it still runs" \
  "$(e2e_probe count "$E2E_CLASS" "$E2E_TITLE")/$(kill -0 "$ending" 2>/dev/null && echo runs)" "0/runs"
e2e_start
starting=$E2E_PID
E2E_PID=$ending
e2e_wait_exit 20
e2e_check "the ending copy ends with 0" "$E2E_RC" 0
E2E_PID=$starting
e2e_wait_window 20
e2e_check "the start during its end waited and runs" \
  "$(e2e_running && echo runs)/$(e2e_probe count "$E2E_CLASS" "$E2E_TITLE")" "runs/1"
e2e_check "and filters: one filter interface" "$(e2e_sim_wait interfaces 1)" 1
e2e_probe post "$E2E_CLASS" "$E2E_TITLE" WM_CLOSE >/dev/null
e2e_box_text 10 >/dev/null && e2e_box_press IDYES
e2e_wait_exit 20
e2e_check "it ends as usual" "$E2E_RC $(e2e_sim_value interfaces)" "0 0"

pids=()
for i in $(seq 1 20); do
  (cd "$WINEPREFIX/drive_c" && exec wine "$E2E_PROGRAM" </dev/null >/dev/null 2>&1) &
  pids+=($!)
done
# Every start but one ends by itself; the one that runs is left for e2e_stop.
codes=() running=0
for i in $(seq 1 900); do
  running=0
  for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && running=$((running + 1)); done
  [ "$running" -le 1 ] && break
  sleep 0.1
done
for p in "${pids[@]}"; do
  if kill -0 "$p" 2>/dev/null; then codes+=(run); else wait "$p"; codes+=($?); fi
done
e2e_check "twenty starts at once: one runs, nineteen end with 2" \
  "$(printf '%s\n' "${codes[@]}" | sort | uniq -c | awk '{printf "%s*%s ", $2, $1}')" "2*19 run*1 "
e2e_wait_window
e2e_check "twenty starts at once: one main window" "$(e2e_probe count "$E2E_CLASS" "$E2E_TITLE")" 1
e2e_check "twenty starts at once: one filter interface" "$(e2e_sim_wait interfaces 1)" 1
e2e_done
