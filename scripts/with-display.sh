#!/usr/bin/env bash
# Runs a command on a fresh virtual X server (xvfb-run -a). Parallel runs may
# race for a display number: the loser's Xvfb fails to start, and its command
# then reaches the winner's server without its cookie. Either way nothing of
# the command ran yet, so it is tried again.
set -uo pipefail
for attempt in 1 2 3 4 5; do
  err=$(mktemp)
  xerr=$(mktemp)
  xvfb-run -a -e "$xerr" -s "-screen 0 1280x1024x24 -nolisten tcp" "$@" 2> >(tee "$err" >&2)
  rc=$?
  wait
  if [ $rc -ne 0 ] && { grep -q "Xvfb failed to start\|server already running\|Server is already active" "$err" "$xerr" ||
                        grep -q "^display tests need a display" "$err"; }; then
    rm -f "$err" "$xerr"
    sleep $((attempt))
    continue
  fi
  rm -f "$err" "$xerr"
  exit $rc
done
exit 1
