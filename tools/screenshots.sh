#!/bin/sh
# Takes the README's and the AppStream metadata's screenshots from the built game under Xvfb:
# docs/screenshot-start.png on the start screen, then docs/screenshot-game.png three seconds into a game.
# Usage: tools/screenshots.sh [BUILD_DIR]   (default: build; run from anywhere)
# Needs xvfb, xdotool, imagemagick and python3.
set -eu

repo=$(cd -P -- "$(dirname -- "$0")/.." && pwd -P)
build=${1:-$repo/build}
case $build in /*) ;; *) build=$(pwd -P)/$build ;; esac
game=$build/brambit

[ -x "$game" ] || { echo "screenshots: no game at $game; build it first"; exit 1; }
# The window is found by the caption the build gave it.
cmake --build "$build" --target layout > /dev/null
for tool in Xvfb xdotool /usr/bin/import python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "screenshots: $tool is missing"; exit 1; }
done

mkdir -p "$repo/docs"
# The first second gives the first frames time to reach the screen.
python3 "$repo/tests/lib/harness.py" play --layout "$build/layout.json" --cwd "$repo/assets" \
  --do "sleep 1" --do "shot '$repo/docs/screenshot-start.png'" \
  --do "key p" --do "sleep 3" --do "shot '$repo/docs/screenshot-game.png'" --do "key Escape" \
  -- "$game" >/dev/null
echo "wrote $repo/docs/screenshot-start.png and $repo/docs/screenshot-game.png"
