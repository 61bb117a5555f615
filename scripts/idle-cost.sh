#!/usr/bin/env bash
# Measures what the running main program (Lockvane4, root) and its desktop
# (lv_desktopd) of one simulated machine cost while nobody uses them: the
# share of one core each used over SECONDS (utime+stime from /proc/PID/stat,
# and the run time the scheduler counted for their threads), and how often
# each thread woke.
#
# usage: LOCKVANE_MACHINE=FOLDER scripts/idle-cost.sh [SECONDS]   (as root; default 60)
#
# Put the program in the state to measure first, e.g. the idle goal's:
# start it with `scripts/run.sh --user NAME` under a window manager and a
# tray panel (openbox, trayer) on its display, set the key up, create and
# open a box, hide the console, and leave the mouse and keyboard alone.
set -euo pipefail

seconds=${1:-60}
machine=$(realpath -m "${LOCKVANE_MACHINE:-/var/lib/lockvane}")
if [ "$(id -u)" -ne 0 ]; then
  echo "idle-cost.sh: the program runs as root: run it again as root" >&2
  exit 1
fi

# The processes of this machine: the ones whose LOCKVANE_MACHINE names it
# (the desktop gets it from the service manager).
of_machine() {  # NAME...
  local name pid
  for name in "$@"; do
    for pid in $(pgrep -x "$name" || true); do
      if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "LOCKVANE_MACHINE=$machine"; then
        echo "$pid"
      fi
    done
  done
}
mapfile -t pids < <(of_machine Lockvane4 lv_desktopd)
if [ ${#pids[@]} -eq 0 ]; then
  echo "idle-cost.sh: neither Lockvane4 nor lv_desktopd runs for the machine $machine" >&2
  exit 1
fi

hz=$(getconf CLK_TCK)
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
ran_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'; }
# "TID SWITCHES RAN-NS" for each thread.
threads() {
  local t
  for t in /proc/"$1"/task/*; do
    echo "${t##*/} $(awk '/^(non)?voluntary_ctxt_switches/ { s += $2 } END { print s }' "$t/status") \
$(awk '{ print $1 }' "$t/schedstat")"
  done 2>/dev/null | sort
}

declare -A ticks0 ran0 threads0
for pid in "${pids[@]}"; do
  ticks0[$pid]=$(ticks "$pid")
  ran0[$pid]=$(ran_ns "$pid")
  threads0[$pid]=$(threads "$pid")
done
echo "idle-cost.sh: measuring ${#pids[@]} processes of $machine for $seconds s"
sleep "$seconds"
total=0
for pid in "${pids[@]}"; do
  if [ ! -d "/proc/$pid" ]; then
    echo "$pid: ended while measured"
    continue
  fi
  used=$(($(ticks "$pid") - ticks0[$pid]))
  share=$(awk -v t="$used" -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * t / hz / s }')
  ran=$(awk -v a="${ran0[$pid]}" -v b="$(ran_ns "$pid")" -v s="$seconds" 'BEGIN { printf "%.2f", (b - a) / 1e7 / s }')
  total=$(awk -v a="$total" -v b="$share" 'BEGIN { print a + b }')
  printf '%-7s %-12s %s %% of a core (%s ticks; scheduler: %s %%)\n' "$pid" "$(cat "/proc/$pid/comm")" "$share" "$used" "$ran"
  join <(threads "$pid") <(echo "${threads0[$pid]}") |
    awk -v s="$seconds" '$2 > $4 { printf "        thread %-7s %5.1f wakes/s, %.3f %%\n", $1, ($2 - $4) / s, ($3 - $5) / 1e7 / s }'
done
echo "together: $total % of a core"
