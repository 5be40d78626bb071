#!/usr/bin/env bash
# Runs the libFuzzer targets that `make fuzz` builds (cmake/fuzz.cmake) in BUILD, build-fuzz/ by default:
# seeds each with the shipped asset and the hostile files of fuzz/make_corpus.cpp (written with the tests'
# own builders in tests/unit/files.h), and runs each for FUZZ_SECONDS (default 15). A crash, a hang (over 10 s
# on one input) or a memory blow-up (over 1 GiB) fails the run; the input that caused it is kept in
# BUILD/crashes/.
# Usage: tools/fuzz.sh [BUILD]   (a BUILD relative to the repository)
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=${1:-${FUZZ_DIR:-build-fuzz}}
SECONDS_EACH=${FUZZ_SECONDS:-15}
[ -f "$OUT/fuzz-targets.txt" ] || { echo "no fuzz targets in $OUT: make fuzz builds them" >&2; exit 1; }
mapfile -t targets < "$OUT/fuzz-targets.txt"
mkdir -p "$OUT/crashes"
"$OUT/make_corpus" assets "$OUT/seeds"

status=0
for target in "${targets[@]}"; do
  mkdir -p "$OUT/corpus/$target"
  echo "fuzz_$target: $SECONDS_EACH s"
  # Leaks are the unit tests' business under the sanitizers; here SDL's and FluidSynth's start-up
  # allocations would be reported on the first input.
  if ! SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 "$OUT/fuzz_$target" \
      -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=1024 -print_final_stats=1 \
      -artifact_prefix="$OUT/crashes/$target-" "$OUT/corpus/$target" "$OUT/seeds/$target" \
      >"$OUT/$target.log" 2>&1; then
    echo "fuzz_$target FAILED; the input is in $OUT/crashes/, the log in $OUT/$target.log"
    tail -n 30 "$OUT/$target.log"
    status=1
  else
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$OUT/$target.log" | tr '\n' ' '
    echo
  fi
done
exit $status
