#!/usr/bin/env bash
# Builds every fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for the given number of seconds.
# New inputs go to build/fuzz/corpus/<target>; crashes to
# build/fuzz/artifacts/<target>/, to be added to the target's corpus once
# mended. Usage: scripts/fuzz.sh <seconds> [target-name-pattern]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: scripts/fuzz.sh <seconds> [target-name-pattern]}
pattern=${2:-.}
build=build/fuzz

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is needed (apt-get install clang)" >&2
  exit 1
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLOCKVANE_FUZZ=ON -DLOCKVANE_BENCHMARKS=OFF >/dev/null

mapfile -t entries < <(grep -E "/[^/ ]*${pattern}[^/ ]* " "$build/fuzzers.txt" || true)
if [ ${#entries[@]} -eq 0 ]; then
  echo "fuzz: no target matches '$pattern'" >&2
  exit 1
fi
targets=()
for entry in "${entries[@]}"; do targets+=("$(basename "${entry%% *}")"); done
cmake --build "$build" -j 4 --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for entry in "${entries[@]}"; do
  program=${entry%% *}
  seeds=${entry#* }
  name=$(basename "$program")
  work="$build/corpus/$name"
  artifacts="$build/artifacts/$name/"
  mkdir -p "$work" "$artifacts"
  echo "== $name: ${seconds}s"
  if ! "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts" "$work" "$seeds" 2>"$build/$name.log"; then
    echo "   FOUND: see $build/$name.log and $artifacts"
    status=1
  fi
  grep -E "stat::number_of_executed_units|stat::new_units_added" "$build/$name.log" | sed 's/^/   /' || true
done
exit $status
