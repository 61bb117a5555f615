#!/usr/bin/env bash
# Installs what is missing, builds an optimised tree and starts the main
# program on the simulated machine kept in the machine folder.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)"

if [ -x "$build/mainapp/Lockvane4" ]; then
  exec "$build/mainapp/Lockvane4" "$@"
fi

cat <<MSG
Lockvane built in $build.
The main program is not there yet: its window, tray icon and console are still
to be written, so there is nothing to start. The libraries and tests are built;
run scripts/test.sh to exercise them.
MSG
