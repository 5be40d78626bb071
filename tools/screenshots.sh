#!/bin/sh
# Takes the README's and the AppStream metadata's screenshots from the built game under Xvfb:
# docs/screenshot-start.png on the start screen, then docs/screenshot-game.png three seconds into a game.
# Usage: tools/screenshots.sh [BUILD_DIR]   (default: build; run from anywhere)
# Needs xvfb, xdotool and imagemagick.
set -eu

repo=$(cd -P -- "$(dirname -- "$0")/.." && pwd -P)
build=${1:-$repo/build}
. "$repo/tools/xvfb.sh"
case $build in /*) ;; *) build=$(pwd -P)/$build ;; esac
game=$build/brambit
# ImageMagick's own import; a stand-in elsewhere on PATH could not grab an X window.
import=${IMPORT:-/usr/bin/import}

[ -x "$game" ] || { echo "screenshots: no game at $game; build it first"; exit 1; }
for tool in Xvfb xdotool "$import"; do
  command -v "$tool" >/dev/null 2>&1 || { echo "screenshots: $tool is missing"; exit 1; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/brambit-screenshots.XXXXXX")
xvfb_pid=""
game_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

start_xvfb "screenshots:"

(cd "$repo/assets" && exec "$game") &
game_pid=$!
window=""
i=0
while [ -z "$window" ] && [ $i -lt 200 ] && kill -0 "$game_pid" 2>/dev/null; do
  window=$(xdotool search --name '^Brambit$' 2>/dev/null | head -n 1) || true
  [ -n "$window" ] || sleep 0.1
  i=$((i + 1))
done
[ -n "$window" ] || { echo "screenshots: the game's window did not appear"; exit 1; }

mkdir -p "$repo/docs"
# Give the first frames time to reach the screen.
sleep 1
# -strip leaves out the capture time, so an unchanged picture gives an unchanged file.
"$import" -window "$window" -strip "png:$repo/docs/screenshot-start.png"

# Nothing manages focus in a bare Xvfb, so keys go to the window under the pointer.
xdotool mousemove --window "$window" 300 400
xdotool key p
sleep 3
"$import" -window "$window" -strip "png:$repo/docs/screenshot-game.png"

xdotool key Escape
i=0
while kill -0 "$game_pid" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
echo "wrote $repo/docs/screenshot-start.png and $repo/docs/screenshot-game.png"
