#!/usr/bin/env bash
# Runs a command on a fresh virtual X server (xvfb-run -a). Parallel runs may
# race for a display number; a server that fails to start is tried again.
set -uo pipefail
for attempt in 1 2 3 4 5; do
  err=$(mktemp)
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@" 2> >(tee "$err" >&2)
  rc=$?
  wait
  if [ $rc -ne 0 ] && grep -q "Xvfb failed to start\|server already running\|Server is already active" "$err"; then
    rm -f "$err"
    sleep $((attempt))
    continue
  fi
  rm -f "$err"
  exit $rc
done
exit 1
