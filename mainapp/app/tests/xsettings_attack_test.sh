#!/usr/bin/env bash
# The XSETTINGS attack, scripted: as the console user, a settings manager of
# the user's own (xsettingsd) publishes a GTK module on the display the
# program's windows use. The desktop process, in the user's account, takes
# it (that is the user's own business); no root process loads it, and the
# root program maps no toolkit at all. Then the desktop is killed: root
# starts it again and it draws the windows again. Then the advanced tool
# runs too, and its emergency unlock beside it: each one's own desktop (in
# the user's account) takes the module, and still no root process, the
# tools included, maps it or any toolkit.
#
# usage: xsettings_attack_test.sh LOCKVANE4 LV_DESKTOPD LVMACHINE MARKER-MODULE LVADVANCEDTOOL
# Needs root and a display (DISPLAY, XAUTHORITY: scripts/with-display.sh).
set -euo pipefail

lockvane4=$1 desktopd=$2 lvmachine=$3 module=$4 advtool=$5
user=nobody

fail() {
  echo "FAIL: $*" >&2
  [ -n "${work:-}" ] && cat "$work/lockvane4.log" "$work"/machine/services/*.log >&2 2>/dev/null || true
  exit 1
}
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: needs root to play the console user"
  exit 77
fi
command -v xsettingsd >/dev/null || fail "xsettingsd is missing (scripts/install-deps.sh installs it)"

work=$(mktemp -d /tmp/lv-xsettings-XXXXXX)
chmod 0711 "$work"
machine=$work/machine
install -d -m 0711 "$machine" "$machine/run"
export LOCKVANE_MACHINE=$machine
install -d -m 1777 "$work/markers"
install -m 0755 "$module" "$work/libmarker.so"
program_pid=""
tool_pid=""
unlock_pid=""
attacker_pid=""
cleanup() {
  set +e
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
    "$lvmachine" console exit >/dev/null 2>&1
    for _ in $(seq 300); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$program_pid" 2>/dev/null
  fi
  for pid in $tool_pid $unlock_pid; do
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null
      for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null
    fi
  done
  "$lvmachine" service stop LVAdvancedToolDesktop >/dev/null 2>&1
  "$lvmachine" service stop LVAdvancedToolUnlockDesktop >/dev/null 2>&1
  "$lvmachine" service stop LVDesktop >/dev/null 2>&1
  [ -n "$attacker_pid" ] && kill "$attacker_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The user's own cookie for the display.
userauth=$work/user.auth
install -m 0600 -o "$user" /dev/null "$userauth"
xauth -q -f "${XAUTHORITY:-$HOME/.Xauthority}" extract - "$DISPLAY" | xauth -q -f "$userauth" merge -
chown "$user" "$userauth"
as_user() { setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups env -i DISPLAY="$DISPLAY" XAUTHORITY="$userauth" HOME="$work" "$@"; }

# The attack: the user's settings manager claims the screen's XSETTINGS
# selection and publishes a GTK module.
printf 'Gtk/Modules "%s"\n' "$work/libmarker.so" >"$work/xsettingsd.conf"
chmod 0644 "$work/xsettingsd.conf"
as_user xsettingsd -c "$work/xsettingsd.conf" >"$work/xsettingsd.log" 2>&1 &
attacker_pid=$!
sleep 1
kill -0 "$attacker_pid" 2>/dev/null || { cat "$work/xsettingsd.log" >&2; fail "xsettingsd did not start"; }

# The machine: its console user and the desktop's service in that account.
"$lvmachine" console-user "$user" >/dev/null
"$lvmachine" service create LVDesktop "\"$desktopd\"" --type process --start demand --user "$user" \
  --env "DISPLAY=$DISPLAY" --env "XAUTHORITY=$userauth" >/dev/null

"$lockvane4" >"$work/lockvane4.log" 2>&1 &
program_pid=$!

# Other tests run desktops of the same account from the same build at the
# same time: ours are the ones the service manager of this machine started.
ours() { tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null | grep -qxF "LOCKVANE_MACHINE=$machine"; }
first_ours() {
  local pid
  for pid in $(pgrep -u "$user" -xf "$1" || true); do ours "$pid" && { echo "$pid"; return 0; }; done
  return 0
}
desktop_pid() { first_ours "$desktopd"; }
tool_desktop_pid() { first_ours "$desktopd --program=$1"; }
# The desktop starts (root starts its service) and its toolkit takes the
# module: the attack reaches the user's own process.
for _ in $(seq 200); do ls "$work/markers" | grep -q "^loaded-$(id -u "$user")-" && break; sleep 0.1; done
first=$(desktop_pid)
[ -n "$first" ] || { cat "$work/lockvane4.log" >&2; fail "the desktop did not start"; }
ls "$work/markers" | grep -q "^loaded-$(id -u "$user")-" ||
  fail "the desktop never loaded the published module: the attack is not set up"
# The console pipe comes up as the shell starts, which may be after the desktop.
answered=""
for _ in $(seq 20); do "$lvmachine" console show >/dev/null 2>&1 && { answered=1; break; }; sleep 0.5; done
[ -n "$answered" ] || fail "the program does not answer its console pipe"
sleep 1

check_root_processes() {
  local found=0 pid status
  for status in /proc/[0-9]*/status; do
    pid=${status#/proc/}
    pid=${pid%/status}
    # Real, effective, saved or file-system uid 0.
    if awk '/^Uid:/ { exit !($2 == 0 || $3 == 0 || $4 == 0 || $5 == 0) }' "$status" 2>/dev/null; then
      if grep -q "$work/libmarker.so" "/proc/$pid/maps" 2>/dev/null; then
        echo "root process $pid ($(cat "/proc/$pid/comm" 2>/dev/null)) maps the module" >&2
        found=1
      fi
    fi
  done
  if ls "$work/markers" | grep -q '^loaded-0-'; then
    echo "the module ran with euid 0: $(ls "$work/markers")" >&2
    found=1
  fi
  for pid in $program_pid $tool_pid $unlock_pid; do
    if grep -Eq 'libgtk|libgdk|libwx_|libX11' "/proc/$pid/maps"; then
      echo "$(cat "/proc/$pid/comm") maps toolkit code:" >&2
      grep -Eo '/[^ ]*(libgtk|libgdk|libwx_|libX11)[^ ]*' "/proc/$pid/maps" | sort -u >&2
      found=1
    fi
  done
  return $found
}
check_root_processes || fail "a root process took code chosen by the console user"

# The desktop dies: root starts it again, and it draws again. The one to
# kill is the one running now: a desktop slow to come up on a busy machine
# may already have been replaced by root.
first=$(desktop_pid)
[ -n "$first" ] || fail "no desktop is running"
kill -9 "$first" || fail "the desktop $first could not be killed"
second=""
for _ in $(seq 200); do
  second=$(desktop_pid)
  [ -n "$second" ] && [ "$second" != "$first" ] && break
  sleep 0.1
done
[ -n "$second" ] && [ "$second" != "$first" ] || fail "the desktop was not started again"
for _ in $(seq 100); do [ -e "$work/markers/loaded-$(id -u "$user")-$second" ] && break; sleep 0.1; done
[ -e "$work/markers/loaded-$(id -u "$user")-$second" ] || fail "the new desktop did not come up"
kill -0 "$program_pid" || fail "Lockvane4 ended with its desktop"
check_root_processes || fail "a root process took code chosen by the console user"

# The advanced tool beside it, and its emergency unlock beside that: each
# starts its own desktop's service, whose toolkit takes the module in the
# user's account; neither tool maps anything of it.
# start_tool VARIABLE NAME PROGRAM [ARGUMENT]: starts the tool (its pid in
# VARIABLE) and waits until its desktop took the module.
start_tool() {
  local variable=$1 name=$2 program=$3
  shift 3
  "$lvmachine" service create "$name" "\"$desktopd\" --program=$program" --type process --start demand \
    --user "$user" --env "DISPLAY=$DISPLAY" --env "XAUTHORITY=$userauth" >/dev/null
  "$advtool" "$@" >"$work/$program.log" 2>&1 &
  printf -v "$variable" %s $!
  local shown=""
  for _ in $(seq 200); do
    shown=$(tool_desktop_pid "$program")
    [ -n "$shown" ] && [ -e "$work/markers/loaded-$(id -u "$user")-$shown" ] && break
    sleep 0.1
  done
  [ -n "$shown" ] || { cat "$work/$program.log" >&2; fail "the desktop of $program did not start"; }
  [ -e "$work/markers/loaded-$(id -u "$user")-$shown" ] || fail "the desktop of $program never loaded the module"
}
# ends_on_sigterm PID PROGRAM: the tool closes its windows and ends, and its
# desktop goes with it.
ends_on_sigterm() {
  local pid=$1 shown
  shown=$(tool_desktop_pid "$2")
  kill -TERM "$pid"
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "the advanced tool ($2) did not end on SIGTERM"
  wait "$pid" || fail "the advanced tool ($2) ended with status $? on SIGTERM"
  for _ in $(seq 100); do kill -0 "$shown" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$shown" 2>/dev/null && fail "the desktop of $2 outlived its tool"
  return 0
}
start_tool tool_pid LVAdvancedToolDesktop advtool
start_tool unlock_pid LVAdvancedToolUnlockDesktop advtool-unlock -TempUnlock
sleep 1
kill -0 "$tool_pid" || { cat "$work/advtool.log" >&2; fail "the advanced tool ended"; }
kill -0 "$unlock_pid" || { cat "$work/advtool-unlock.log" >&2; fail "the emergency unlock ended"; }
check_root_processes || fail "a root process took code chosen by the console user (the tools running)"
ends_on_sigterm "$unlock_pid" advtool-unlock
unlock_pid=""
ends_on_sigterm "$tool_pid" advtool
tool_pid=""

"$lvmachine" console exit >/dev/null
for _ in $(seq 600); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$program_pid" 2>/dev/null && fail "Lockvane4 did not end on console code 11"
program_pid=""
echo "PASS: the module reached only the user's desktop ($(ls "$work/markers" | tr '\n' ' '))"
