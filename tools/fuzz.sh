#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang, AddressSanitizer and UndefinedBehaviorSanitizer into
# build-fuzz/, seeds each with the shipped asset and the hostile files of fuzz/make_corpus.cpp (written with
# the tests' own builders in tests/files.h), and runs each
# for FUZZ_SECONDS (default 15). A crash, a hang (over 10 s on one input) or a memory blow-up (over 1 GiB)
# fails the run; the input that caused it is kept in build-fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=${FUZZ_DIR:-build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-15}
CXX=${FUZZ_CXX:-clang++-14}
mkdir -p "$OUT/crashes"

flags=(-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Isrc
       -DBRAMBIT_HAVE_FLUIDSYNTH $(pkg-config --cflags sdl2 SDL2_image SDL2_mixer SDL2_ttf fluidsynth libpng))
libs=($(pkg-config --libs sdl2 SDL2_image SDL2_mixer SDL2_ttf fluidsynth libpng))
targets=(midi png bmp wav font music_play)
for target in "${targets[@]}"; do
  "$CXX" "${flags[@]}" "fuzz/fuzz_$target.cpp" src/filecheck.cpp src/platform_posix.cpp -o "$OUT/fuzz_$target" "${libs[@]}" &
done
"$CXX" -std=c++17 -O1 -Wall -Wextra -Werror -Isrc -Itests $(pkg-config --cflags sdl2) fuzz/make_corpus.cpp \
  -o "$OUT/make_corpus" &
wait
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
