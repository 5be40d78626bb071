#!/usr/bin/env bash
# Builds the browser version: the libraries (tools/build-deps.sh, kept between builds), then the game with
# the project's own CMake files through Emscripten. The static site ends up in BUILD/game/site.
# Usage: web/build.sh [BUILD]   (default: build-web in the repository)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$repo/build-web}")
jobs=${JOBS:-$(nproc)}
# Debian's Emscripten runs its JavaScript tools on node, which finds Debian's acorn only there.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

JOBS=$jobs "$repo/tools/build-deps.sh" emscripten "$out/deps-work" "$out/deps"
deps=$out/deps
# BRAMBIT_WEB_CMAKE_FLAGS holds extra CMake options, split at spaces (CI turns warnings into errors with it).
# shellcheck disable=SC2086
emcmake cmake -S "$repo" -B "$out/game" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_FIND_ROOT_PATH="$deps" -DCMAKE_PREFIX_PATH="$deps" -DBRAMBIT_DEPS_DIR="$deps" \
    ${BRAMBIT_WEB_CMAKE_FLAGS:-} > "$out/configure.log" || { cat "$out/configure.log"; exit 1; }
cmake --build "$out/game" -j "$jobs"
echo "web: the site is in $out/game/site"
