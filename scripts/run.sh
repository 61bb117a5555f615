#!/usr/bin/env bash
# Installs what is missing, builds an optimised tree, prepares the simulated
# machine kept in the machine folder (scripts/prepare-machine.sh: the C:
# drive, a key in factory state, the services) and starts the main program on
# the user's display, or on a virtual X server when there is none.
#
# usage: scripts/run.sh [--user NAME] [-- PROGRAM-ARGUMENTS]
#        scripts/run.sh --stop
#   --user NAME  the user at the console, in whose account pages and folders
#                open (default: the user who ran sudo, else the one named before)
#   --stop       ends the program (every box is locked first), stops the
#                services and the virtual X server this script started
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "run.sh: the main program and the machine's drivers run as root: run it again as root," >&2
  echo "run.sh: for example: sudo $0 $*" >&2
  exit 1
fi

# Root builds and runs what is in this clone: nothing of it may be a file
# another account could replace. A path is safe when it and every folder
# above it are root's and closed to others' writes; a sticky folder of
# root's (as /tmp) is safe too, as only root may replace root's files in it.
# Prints why not and succeeds when another account could replace PATH.
replaceable() {
  local path first=1 owner mode
  path=$(realpath -ms -- "$1")
  while :; do
    if ! read -r owner mode < <(stat -c '%u %a' -- "$path" 2>/dev/null); then
      echo "$path cannot be looked at"
      return 0
    fi
    if [ "$owner" -ne 0 ]; then
      echo "$path belongs to uid $owner"
      return 0
    fi
    if (( 8#$mode & 8#022 )) && ! { [ $first -eq 0 ] && (( 8#$mode & 8#1000 )); }; then
      echo "$path may be written by others than root"
      return 0
    fi
    [ "$path" = / ] && return 1
    path=$(dirname -- "$path")
    first=0
  done
}
refuse_replaceable() {  # PATH...
  local p why
  for p in "$@"; do
    if why=$(replaceable "$p"); then
      echo "run.sh: not running $p as root: $why, so another account could replace what root runs." >&2
      echo "run.sh: keep the clone where only root can write (chown -R root and chmod -R go-w it and the folders" \
           "above it, or clone it under /opt or /root) and run again." >&2
      exit 1
    fi
  done
}
refuse_replaceable "$PWD/scripts/run.sh" "$PWD/scripts/prepare-machine.sh" "$PWD/scripts/install-deps.sh"

build=build/release
machine=$(realpath -m "${LOCKVANE_MACHINE:-/var/lib/lockvane}")
export LOCKVANE_MACHINE=$machine
lvmachine=$build/tools/lvmachine/lvmachine
program=$build/mainapp/Lockvane4
pipe=$machine/run/Lockvane4ConsolePipe
xvfb_pid=$machine/run/xvfb.pid
xvfb_display=$machine/run/xvfb.display
xvfb_auth=$machine/run/xvfb.auth

stop=0
user=""
while [ $# -gt 0 ]; do
  case "$1" in
    --stop) stop=1; shift ;;
    --user) [ $# -ge 2 ] || { echo "run.sh: --user needs a name" >&2; exit 2; }; user=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done

program_runs() { [ -S "$pipe" ] && "$lvmachine" console show >/dev/null 2>&1; }

# Runs an X client with the chosen authority file (an empty XAUTHORITY would
# hide the default one), in the account that draws the windows: no X client
# runs as root.
with_x() {
  if [ -n "$xauthority" ]; then
    runuser -u "$xuser" -- env DISPLAY="$display" XAUTHORITY="$xauthority" "$@"
  else
    runuser -u "$xuser" -- env -u XAUTHORITY DISPLAY="$display" "$@"
  fi
}

# The Xvfb this script started and that still runs, by its pid file.
our_xvfb() {
  local pid
  pid=$(cat "$xvfb_pid" 2>/dev/null) || return 1
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ] || return 1
  echo "$pid"
}

if [ $stop -eq 1 ]; then
  if [ -x "$lvmachine" ]; then scripts/prepare-machine.sh "$build" "$machine" --stop; fi
  if pid=$(our_xvfb); then
    kill "$pid"
    for _ in $(seq 50); do [ -d "/proc/$pid" ] || break; sleep 0.1; done
    echo "run.sh: stopped the virtual X server on display $(cat "$xvfb_display")"
  fi
  rm -f "$xvfb_pid" "$xvfb_display"
  exit 0
fi

scripts/install-deps.sh

# Only what runs here: the program, the machine tool, the driver daemons,
# the user-session agent, the overlay library and the advanced tool with its
# service; no tests, no benchmarks.
# The compiler's output goes to a log; a short line shows how far it got,
# and the log is shown when the build fails or warns.
targets=(Lockvane4 lvmachine lv_vdiskdriverd lv_filterdriverd lv_usersessiond LVOverlayIcon LVAdvancedTool)
build_log=$build/build.log
mkdir -p "$build"
if ! cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLOCKVANE_BENCHMARKS=OFF >"$build_log" 2>&1; then
  cat "$build_log" >&2
  echo "run.sh: configuring $build failed" >&2
  exit 1
fi
progress() {
  local line
  while IFS= read -r line; do
    if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      [ -t 1 ] && printf '\rrun.sh: building %s/%s ' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
    fi
    printf '%s\n' "$line" >>"$build_log"
  done
}
[ -t 1 ] || echo "run.sh: building ${targets[*]} (log: $build_log)"
set +e
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" 2>&1 | progress
built=${PIPESTATUS[0]}
set -e
[ -t 1 ] && printf '\r\033[K'
if [ "$built" -ne 0 ]; then
  grep -v '^\[[0-9]*/[0-9]*\]' "$build_log" | tail -n 60 >&2
  echo "run.sh: the build failed; the whole output is in $build_log" >&2
  exit 1
fi
if grep -q 'warning:' "$build_log"; then
  grep -A3 'warning:' "$build_log" | head -n 40 >&2
  echo "run.sh: the build warned; the whole output is in $build_log" >&2
fi

refuse_replaceable "$program" "$lvmachine" "$build/platform/vdiskdriver/lv_vdiskdriverd" \
  "$build/platform/filterdriver/lv_filterdriverd" "$build/advtool/LVAdvancedTool"

# The console user: named here, else the user who ran sudo, else the one
# named on an earlier run (lvmachine console-user shows it).
if [ -z "$user" ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then user=$SUDO_USER; fi
if [ -z "$user" ]; then user=$("$lvmachine" console-user 2>/dev/null || true); fi
if [ "$user" = root ] || [ "$user" = SYSTEM ]; then user=""; fi
if [ -n "$user" ] && ! getent passwd "$user" >/dev/null; then
  echo "run.sh: no such user: $user" >&2
  exit 1
fi

# The account that draws the windows (the desktop, lv_desktopd) and runs the
# virtual X server: the console user, or an account of its own when root is
# the only user. Nothing of the display runs as root.
xuser=${user:-lvdesktop}
if [ -z "$user" ] && ! getent passwd lvdesktop >/dev/null; then
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin lvdesktop
fi

# Its run folder, which other users pass through, holds the X server's files.
mkdir -p "$(dirname "$machine")"
install -d -m 0711 "$machine" "$machine/run"

if program_runs; then
  echo "Lockvane4 already runs on this machine: its window is shown."
  exit 0
fi

# The display: the user's when that account can use it, else a virtual one.
# Under sudo, the user's X authority (sudo keeps XAUTHORITY when set).
display=""
xauthority=""
virtual=0
if [ -n "${DISPLAY:-}" ]; then
  xauthority=${XAUTHORITY:-}
  if [ -z "$xauthority" ] && [ -n "$user" ]; then
    home=$(getent passwd "$user" | cut -d: -f6)
    [ -f "$home/.Xauthority" ] && xauthority=$home/.Xauthority
  fi
  display=$DISPLAY
  if ! with_x xdpyinfo >/dev/null 2>&1; then
    display=""
    echo "run.sh: $xuser cannot open the display $DISPLAY: using a virtual X server instead"
  fi
fi
if [ -z "$display" ]; then
  virtual=1
  if pid=$(our_xvfb); then
    display=$(cat "$xvfb_display")
  else
    # Only holders of the cookie may connect: the account that draws.
    cookie=$(mcookie)
    server_auth=$machine/run/xvfb.server-auth
    install -m 0600 -o "$xuser" /dev/null "$server_auth"
    xauth -q -f "$server_auth" add :0 . "$cookie"  # the server takes every cookie in the file
    number_file=$(mktemp)
    # Its files are root's alone, as the rest of the machine's.
    install -m 0600 /dev/null "$machine/run/xvfb.log"
    install -m 0600 /dev/null "$xvfb_pid"
    # In a session of its own, so that the terminal's Ctrl+C and hang-up do
    # not reach it, in the drawing account (setsid and setpriv exec in place:
    # $! is its pid).
    setsid setpriv --reuid="$xuser" --regid="$(id -g "$xuser")" --init-groups \
      Xvfb -displayfd 3 -auth "$server_auth" -nolisten tcp -screen 0 1280x1024x24 \
      3>"$number_file" </dev/null >"$machine/run/xvfb.log" 2>&1 &
    echo $! >"$xvfb_pid"
    for _ in $(seq 100); do [ -s "$number_file" ] && break; sleep 0.1; done
    number=$(tr -dc 0-9 <"$number_file")
    rm -f "$number_file"
    if [ -z "$number" ]; then
      echo "run.sh: the virtual X server did not start:" >&2
      cat -v "$machine/run/xvfb.log" >&2
      kill "$(cat "$xvfb_pid")" 2>/dev/null || true
      rm -f "$xvfb_pid"
      exit 1
    fi
    display=:$number
    install -m 0600 /dev/null "$xvfb_display"
    echo "$display" >"$xvfb_display"
    rm -f "$xvfb_auth"
    install -m 0600 /dev/null "$xvfb_auth"
    xauth -q -f "$xvfb_auth" add "$display" . "$cookie"
  fi
  chown "$xuser" "$xvfb_auth"
  xauthority=$xvfb_auth
  if ! with_x xdpyinfo >/dev/null 2>&1; then
    echo "run.sh: the virtual X server on $display does not answer; $0 --stop ends it" >&2
    exit 1
  fi
fi

# The agent's and the desktop's session: the display, and the user's own
# session bus when the user is logged on.
agent_env=(--env "DISPLAY=$display")
if [ -n "$xauthority" ] && runuser -u "$xuser" -- test -r "$xauthority"; then
  agent_env+=(--env "XAUTHORITY=$xauthority")
fi
if [ -n "$user" ]; then
  uid=$(id -u "$user")
  if [ -d "/run/user/$uid" ]; then
    agent_env+=(--env "XDG_RUNTIME_DIR=/run/user/$uid")
    [ -S "/run/user/$uid/bus" ] && agent_env+=(--env "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/$uid/bus")
  fi
fi
scripts/prepare-machine.sh "$build" "$machine" ${user:+--user "$user"} "${agent_env[@]}"

if [ ! -x "$program" ]; then
  echo "Lockvane built in $build and the machine is ready, but $program is not there."
  exit 1
fi

# The key goes in once the program is up, as a person plugs it: the program
# reacts to its arrival (the first time with the key's set-up).
"$lvmachine" unplug "$machine/key.img" >/dev/null 2>&1 || true
machine_note=""
if [ "$machine" != /var/lib/lockvane ]; then machine_note=", with LOCKVANE_MACHINE=$machine"; fi
stop_note=""
if [ $virtual -eq 1 ]; then stop_note=" and the virtual X server"; fi
cat <<MSG

Starting Lockvane4 (as root); its windows on display $display, drawn in the account $xuser.
  Machine folder:  $machine
                   C: is $machine/c, the key $machine/key.img (plugged in 3 s after the start)
  Console user:    ${user:-(nobody: pages and folders do not open)}
As root, with lvmachine ($PWD/$lvmachine$machine_note):
  Pull the key out:  lvmachine unplug $machine/key.img
  Plug it in again:  lvmachine plug $machine/key.img
  Session change:    lvmachine session resume   (or logon, logoff, console-connect, console-disconnect)
  Show the window:   lvmachine console show
  Quit:              Ctrl+C here, or lvmachine console exit   (every box is locked first)
  Stop it all:       $PWD/scripts/run.sh --stop   (ends the program, then stops the services$stop_note)
MSG
if [ $virtual -eq 1 ]; then
  echo
  echo "There is no display root can use, so Lockvane4 runs on a virtual X server (Xvfb), display $display."
  echo "It keeps running after the program ends, until $PWD/scripts/run.sh --stop."
  if command -v x11vnc >/dev/null; then
    echo "  To see it:  x11vnc -display $display -auth $xvfb_auth -localhost -once, then a VNC viewer on localhost:5900"
  else
    echo "  To see it:  install x11vnc, run x11vnc -display $display -auth $xvfb_auth -localhost -once,"
    echo "              then a VNC viewer on localhost:5900"
  fi
  # ImageMagick's import (the tests' way too) reads each window as drawn,
  # also under a window manager, where xwd -root was seen to show them black.
  echo "  Screenshot: XAUTHORITY=$xvfb_auth import -display $display -window root screen.png"
fi
echo
# The root program opens no display: the desktop draws its windows.
unset DISPLAY XAUTHORITY
# Left to init, not to the program this shell becomes, which reaps no
# child it did not start.
( (sleep 3; "$lvmachine" plug "$machine/key.img" >/dev/null) & )
exec "$program" "$@"
