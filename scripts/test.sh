#!/usr/bin/env bash
# Installs what is missing, runs the threaded units under ThreadSanitizer,
# then builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs the whole test suite.
#
# The tests mount FUSE file systems, start the driver stand-ins and act as
# other users: they need root and a usable /dev/fuse, checked first. A test
# that skips itself fails here (LOCKVANE_FAIL_ON_SKIP=1), so a green run means
# every test ran; set LOCKVANE_FAIL_ON_SKIP=0 to let skips pass.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "test.sh: the tests must run as root (they mount FUSE file systems, start the driver" >&2
  echo "test.sh: stand-ins and switch to other users); run it again as root" >&2
  exit 1
fi
if [ ! -c /dev/fuse ] || ! { exec 3<>/dev/fuse; } 2>/dev/null; then
  echo "test.sh: /dev/fuse is missing or cannot be opened; the tests mount FUSE file systems." >&2
  echo "test.sh: in a container, start it with --device /dev/fuse --cap-add SYS_ADMIN" >&2
  exit 1
fi
exec 3>&-
export LOCKVANE_FAIL_ON_SKIP="${LOCKVANE_FAIL_ON_SKIP:-1}"

scripts/install-deps.sh
scripts/tsan.sh

build=build/test
# The benchmarks are never run here (timings under the sanitizers mean
# nothing): not building them saves their compile and link. -g1 keeps the
# line tables that the sanitizers' reports need, at less compile and link.
# clang builds the sanitized code in about two thirds of GCC's time.
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DLOCKVANE_SANITIZE=ON \
  -DLOCKVANE_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
# Most tests spend more time waiting (on their X server, the services and
# desktops they start, the program's own timers) than computing: twice as
# many at once as there are cores keeps the cores busy. The long display
# tests start first (their COST), so none of them is left for the end.
ctest --output-on-failure -j "$((2 * $(nproc)))"
