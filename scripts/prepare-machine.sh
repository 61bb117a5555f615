#!/usr/bin/env bash
# Prepares the simulated machine in MACHINE-FOLDER for the programs built in
# BUILD-FOLDER, as an installed system would have it, and reuses what an
# earlier run prepared:
#   - the C: drive, a folder of the machine ("c");
#   - the install path (the main program's folder, whose Data folder holds
#     the key's backups), where the advanced tool finds them;
#   - a key in factory state ("key.img"), plugged on the first free letter;
#   - the user at the console;
#   - the services, registered and started: the virtual-disk driver
#     (QMVirtualDisk), the file-filter driver (Sentrel), the Dokan driver
#     (DokanDriver) and the user-session agent (LVUserSession), which runs in
#     the console user's account and never as root;
#   - the desktop (LVDesktop, lv_desktopd), registered for the main program to
#     start: it draws the program's windows in the console user's account, or
#     in the account "lvdesktop" (made here) when root is the only user; and
#     the advanced tool's desktops (LVAdvancedToolDesktop and, for its
#     emergency unlock, LVAdvancedToolUnlockDesktop: the same program with
#     --program=advtool and advtool-unlock), registered the same way for the
#     tool to start.
# Says what it creates and starts; a second run with the same settings
# creates and starts nothing. A service whose settings changed (another build
# folder, another console user or session) is registered again.
#
# With --stop it asks the running main program to lock every box and end,
# then stops the services; what was prepared stays for the next run.
#
# usage: prepare-machine.sh BUILD-FOLDER MACHINE-FOLDER [--user NAME] [--env NAME=VALUE]...
#        prepare-machine.sh BUILD-FOLDER MACHINE-FOLDER --stop
#   --user NAME        the user at the console; without it, the one named before
#   --env NAME=VALUE   the agent's and the desktop's session (DISPLAY, XAUTHORITY, ...)
set -euo pipefail

say() { echo "prepare-machine: $*"; }
die() { echo "prepare-machine: $*" >&2; exit 1; }

[ $# -ge 2 ] || die "usage: prepare-machine.sh BUILD-FOLDER MACHINE-FOLDER [--user NAME] [--env NAME=VALUE]... | --stop"
[ "$(id -u)" -eq 0 ] || die "the machine's drivers and services are root's: run it as root"
build=$(realpath "$1")
machine=$(realpath -m "$2")
shift 2
user=""
agent_env=()
stop=0
while [ $# -gt 0 ]; do
  case "$1" in
    --user) [ $# -ge 2 ] || die "--user needs a name"; user=$2; shift 2 ;;
    --env) [ $# -ge 2 ] || die "--env needs NAME=VALUE"; agent_env+=("$2"); shift 2 ;;
    --stop) stop=1; shift ;;
    *) die "unknown option $1" ;;
  esac
done

if [ $stop -eq 0 ] && { [ ! -c /dev/fuse ] || ! { exec 3<>/dev/fuse; } 2>/dev/null; }; then
  die "/dev/fuse is missing or cannot be opened: the Dokan driver and the virtual disks need FUSE"
fi
exec 3>&-

lvmachine=$build/tools/lvmachine/lvmachine
vdiskd=$build/platform/vdiskdriver/lv_vdiskdriverd
filterd=$build/platform/filterdriver/lv_filterdriverd
agentd=$build/platform/usersession/lv_usersessiond
desktopd=$build/mainapp/desktop/lv_desktopd
for program in "$lvmachine" "$vdiskd" "$filterd" "$agentd" "$desktopd"; do
  [ -x "$program" ] || die "$program is missing: build $build first"
done
export LOCKVANE_MACHINE=$machine
lv() { "$lvmachine" "$@"; }
state_of() { lv service show "$1" 2>/dev/null | sed -n 's/^state //p'; }

if [ $stop -eq 1 ]; then
  pipe=$machine/run/Lockvane4ConsolePipe
  # The program ends its console pipe last; a socket left by a program that
  # died takes no message and is not waited for. A program that takes no
  # message may still have boxes open: its drivers keep running.
  asked=0
  if [ -S "$pipe" ]; then lv console exit 2>/dev/null || asked=$?; else asked=1; fi
  [ $asked -ne 3 ] || die "the main program does not answer: the services keep running"
  if [ $asked -eq 0 ]; then
    say "asked the main program to lock every box and end"
    for _ in $(seq 600); do [ -S "$pipe" ] || break; sleep 0.1; done
    [ ! -S "$pipe" ] || die "the main program has not ended after 60 s: the services keep running"
    say "the main program ended"
  fi
  # A service that does not stop never keeps the others running.
  failed=0
  for name in LVAdvancedToolUnlockDesktop LVAdvancedToolDesktop LVDesktop LVUserSession DokanDriver Sentrel QMVirtualDisk; do
    if [ "$(state_of "$name")" = running ]; then
      if lv service stop "$name"; then
        say "stopped service $name"
      else
        echo "prepare-machine: service $name did not stop" >&2
        failed=1
      fi
    fi
  done
  exit $failed
fi

# Other users pass through the machine folder and its run folder to the one
# socket meant for them; they list nothing there.
mkdir -p "$(dirname "$machine")"
install -d -m 0711 "$machine" "$machine/run"
chmod 0711 "$machine" "$machine/run"

# Opened drives are shared with the console user through FUSE's allow_other,
# which root's own mounts (every drive the services serve) may always use:
# /etc/fuse.conf stays as the administrator keeps it, user_allow_other or not.

# The console user.
previous=$(cat "$machine/console_user" 2>/dev/null || true)
if [ -n "$user" ]; then
  [ "$user" != root ] || die "the console user must not be root: the agent opens pages and folders in that account"
elif [ "$previous" != root ] && [ "$previous" != SYSTEM ]; then
  user=$previous
fi
if [ -n "$user" ]; then
  # Named again on every run: it also makes the agent's folder in run/.
  if ! lv console-user "$user"; then
    say "cannot name $user the console user: the user-session agent is not started"
    user=""
  elif [ "$previous" != "$user" ]; then
    say "console user: $user"
  fi
fi
# Set up for root alone: the machine says there is no console user (the
# program never takes whoever is logged on at a terminal for one).
if [ -z "$user" ]; then lv console-user --none; fi

# C: drive.
if ! lv list | grep -q '^  C:'; then
  install -d -m 0755 "$machine/c"
  lv add-folder C: "$machine/c" --type fixed --label System
  say "created C: on $machine/c"
fi

# The install folder, as the product's installer records it: the main
# program's folder, whose Data folder holds the key's backups. The advanced
# tool reads it to find them.
install_path=$build/mainapp
if [ "$(lv install-path 2>/dev/null || true)" != "$install_path" ]; then
  lv install-path "$install_path"
  say "install path: $install_path (backups in $install_path/Data)"
fi

# The key. A key whose making failed half-way is removed, so that the next
# run makes it again instead of reusing a key without a token.
key=$machine/key.img
if [ ! -e "$key" ]; then
  if ! made=$(lv create-key "$key"); then
    rm -f "$key" "$key.serial"
    die "cannot make the key $key"
  fi
  say "created the key $key in factory state, plugged in: $made"
elif lv list | grep -F " image $key " | grep -q unplugged; then
  say "the key $key is unplugged: plug it with lvmachine plug $key"
fi
# Its serial is root's alone (an older machine kept it readable by all).
if [ -f "$key.serial" ] && [ ! -L "$key.serial" ]; then chmod 0600 "$key.serial"; fi

# Services. The settings a service should have, in the order and form of
# `lvmachine service show`.
describe() {  # TYPE COMMAND-LINE [ACCOUNT] [ENV...]
  local type=$1 command=$2 account=${3:-}
  shift 3 || shift $#
  echo "type $type"
  echo "start auto"
  if [ "$type" = process ]; then echo "account ${account:-LocalSystem}"; fi
  echo "command $command"
  local e
  for e in "$@"; do echo "env $e"; done
}

settings_of() { lv service show "$1" 2>/dev/null | sed '/^state /,$d' || true; }

# Registers (again, when its settings differ) and starts a service. Returns
# 1 after saying why when it cannot: callers decide whether that is fatal.
ensure_service() {  # NAME TYPE COMMAND-LINE [ACCOUNT] [ENV...]
  local name=$1 type=$2 command=$3 account=${4:-}
  shift 4 || shift $#
  local want have
  want=$(describe "$type" "$command" "${account:+.\\$account}" "$@")
  have=$(settings_of "$name")
  if [ "$have" != "$want" ]; then
    if [ -n "$have" ]; then
      if [ "$(state_of "$name")" = running ]; then lv service stop "$name" || return 1; fi
      lv service delete "$name" || return 1
    fi
    local args=(service create "$name" "$command" --type "$type" --start auto)
    if [ -n "$account" ]; then args+=(--user "$account"); fi
    local e
    for e in "$@"; do args+=(--env "$e"); done
    lv "${args[@]}" || return 1
    say "registered service $name${have:+ again (its settings changed)}"
  fi
  if [ "${register_only:-0}" -eq 0 ] && [ "$(state_of "$name")" != running ]; then
    if ! lv service start "$name"; then
      # A refusal says why in the service's log (a program others could replace).
      tail -n 3 "$machine/services/${name,,}.log" 2>/dev/null | cat -v >&2 || true
      return 1
    fi
    # A daemon that cannot serve ends at once: show why.
    sleep 0.3
    if [ "$(state_of "$name")" != running ]; then
      # Its output is the service's own: shown with control characters
      # made visible, so that it cannot drive root's terminal.
      tail -n 20 "$machine/services/${name,,}.log" 2>/dev/null | cat -v >&2 || true
      echo "prepare-machine: service $name ended right after it started" >&2
      return 1
    fi
    say "started service $name"
  fi
}

quoted() { echo "\"$1\""; }

ensure_service QMVirtualDisk driver "$(quoted "$vdiskd")" || die "the virtual-disk driver does not run"
ensure_service Sentrel fs-driver "$(quoted "$filterd")" || die "the file-filter driver does not run"
# The kernel's FUSE does the Dokan driver's work: the service has no program.
ensure_service DokanDriver fs-driver 'C:\Windows\System32\drivers\dokan.sys' || die "the Dokan driver does not run"

# The drivers serve once their sockets answer.
for socket in QMVirtualDisk ScannerPort; do
  for _ in $(seq 50); do [ -S "$machine/run/$socket" ] && break; sleep 0.1; done
  [ -S "$machine/run/$socket" ] || die "the driver socket $machine/run/$socket did not appear"
done

if [ -z "$user" ]; then
  say "no console user named: the user-session agent is not started, so the program opens no pages or folders"
elif ! runuser -u "$user" -- test -x "$agentd"; then
  say "$user cannot run $agentd (a folder on its path is closed to that account):"
  say "the user-session agent is not started, so the program opens no pages or folders"
elif ! ensure_service LVUserSession process "$(quoted "$agentd")" "$user" "${agent_env[@]}"; then
  say "the user-session agent does not run, so the program opens no pages or folders"
fi

# The desktop draws the main program's windows; the program starts it. It
# never runs as root: without a console user, in an account of its own.
desktop_user=$user
if [ -z "$desktop_user" ]; then
  if ! getent passwd lvdesktop >/dev/null; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin lvdesktop
    say "created the account lvdesktop for the desktop (there is no console user)"
  fi
  desktop_user=lvdesktop
fi
if ! runuser -u "$desktop_user" -- test -x "$desktopd"; then
  say "$desktop_user cannot run $desktopd (a folder on its path is closed to that account):"
  say "the main program has no windows"
elif ! runuser -u "$desktop_user" -- test -x "$machine/run"; then
  # The desktop talks to the program through the machine's run folder.
  say "$desktop_user cannot reach the machine folder $machine (a folder above it is closed to that account):"
  say "the main program has no windows; use a machine folder that account can pass through (LOCKVANE_MACHINE)"
else
  if ! register_only=1 ensure_service LVDesktop process "$(quoted "$desktopd")" "$desktop_user" "${agent_env[@]}"; then
    say "the desktop could not be registered: the main program has no windows"
  fi
  # The advanced tool's windows (its emergency unlock's apart, as it may run
  # beside the tool): the same program in the same account.
  if ! register_only=1 ensure_service LVAdvancedToolDesktop process "$(quoted "$desktopd") --program=advtool" \
      "$desktop_user" "${agent_env[@]}" ||
     ! register_only=1 ensure_service LVAdvancedToolUnlockDesktop process \
      "$(quoted "$desktopd") --program=advtool-unlock" "$desktop_user" "${agent_env[@]}"; then
    say "the tool's desktops could not be registered: the advanced tool has no windows"
  fi
fi
