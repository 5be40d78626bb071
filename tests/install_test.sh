#!/bin/sh
# Installs the built game into a scratch DESTDIR and checks it the way a desktop would see it: the desktop
# entry and the AppStream metadata validate, the icons have the sizes their folders claim, and the
# launcher, started from / under Xvfb, finds the assets and opens the window, writes nothing, and hands
# back the program's exit status (also from a moved copy of the tree).
# Usage: install_test.sh BUILD_DIR   (CMAKE names the cmake to install with; default: cmake on PATH)
set -u

build=${1:?usage: install_test.sh BUILD_DIR}
. "$(dirname -- "$0")/../tools/xvfb.sh"
app_id=io.github.brambit.brambit
icon_sizes="16 32 48 64 128 256"

for tool in Xvfb xdotool desktop-file-validate appstreamcli od timeout; do
  command -v "$tool" >/dev/null 2>&1 || { echo "install_test: $tool is missing (make deps-test installs it)"; exit 1; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/brambit-install-test.XXXXXX") || exit 1
xvfb_pid=""
game_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if ! DESTDIR="$tmp/root" "${CMAKE:-cmake}" --install "$build" --prefix /usr >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log"
  echo "FAIL: cmake --install into DESTDIR"
  exit 1
fi
usr=$tmp/root/usr

desktop=$usr/share/applications/$app_id.desktop
metainfo=$usr/share/metainfo/$app_id.metainfo.xml
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
appstreamcli validate --no-net "$metainfo" >"$tmp/appstream.log" 2>&1 ||
  { cat "$tmp/appstream.log"; fail "appstreamcli validate $metainfo"; }
grep -qx 'Categories=.*Game;.*' "$desktop" || fail "the desktop entry is not in the Game category"
grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry does not name the icon $app_id"
# The menu runs Exec through PATH, so it has to name the installed launcher.
exec_cmd=$(sed -n 's/^Exec=//p' "$desktop")
[ -x "$usr/bin/$exec_cmd" ] || fail "Exec=$exec_cmd is not an installed program in bin"
for shot in screenshot-start.png screenshot-game.png; do
  grep -q "docs/$shot<" "$metainfo" || fail "the metadata does not show docs/$shot"
done

# A PNG's width and height are the big-endian words at bytes 16 and 20, inside the IHDR chunk that
# must come first.
png_size() {
  sig=$(od -An -tx1 -N16 "$1" | tr -d ' \n')
  [ "$sig" = "89504e470d0a1a0a0000000d49484452" ] || { echo "not-a-png"; return; }
  set -- $(od -An -tu1 -j16 -N8 "$1")
  echo "$(( ($1 << 24) + ($2 << 16) + ($3 << 8) + $4 ))x$(( ($5 << 24) + ($6 << 16) + ($7 << 8) + $8 ))"
}
for n in $icon_sizes; do
  icon=$usr/share/icons/hicolor/${n}x$n/apps/$app_id.png
  if [ ! -f "$icon" ]; then
    fail "no ${n}x$n icon at $icon"
  else
    got=$(png_size "$icon")
    [ "$got" = "${n}x$n" ] || fail "the ${n}x$n icon is $got"
  fi
done
[ -e "$usr/share/brambit/src" ] && fail "the asset sources (assets/src) were installed"

start_xvfb "FAIL:"

# Anything the game writes into the installed tree shows up as newer than this stamp.
touch "$tmp/stamp"
sleep 1

(cd / && exec "$usr/bin/brambit") >"$tmp/game.out" 2>"$tmp/game.err" &
game_pid=$!
# Up to 20 s for the window, giving up early if the game has already ended.
window=""
i=0
while [ -z "$window" ] && [ $i -lt 200 ] && kill -0 "$game_pid" 2>/dev/null; do
  window=$(xdotool search --name '^Brambit$' 2>/dev/null | head -n 1)
  [ -n "$window" ] || sleep 0.1
  i=$((i + 1))
done
if [ -n "$window" ]; then
  # Nothing manages focus in a bare Xvfb, so the key goes to the window under the pointer.
  xdotool mousemove --window "$window" 300 400
  xdotool key Escape
  i=0
  while kill -0 "$game_pid" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  if kill -0 "$game_pid" 2>/dev/null; then
    fail "the installed game did not quit on Escape"
  else
    wait "$game_pid"
    status=$?
    [ "$status" -eq 0 ] || { cat "$tmp/game.err"; fail "the installed game exited $status after Escape"; }
  fi
else
  cat "$tmp/game.err"
  fail "no window named Brambit appeared for the launcher started from /"
fi
kill "$game_pid" 2>/dev/null
game_pid=""

# The game runs inside the installed data folder, so a file it wrote by bare name would land in the tree.
written=$(find "$tmp/root" -newer "$tmp/stamp")
[ -z "$written" ] || fail "the game wrote files at run time: $written"

# A copy of the tree under another prefix, one asset short: the launcher still has to find the moved
# program, and the program's failure has to come back as the launcher's exit status.
mkdir -p "$tmp/moved/opt"
cp -a "$usr" "$tmp/moved/opt/brambit"
rm "$tmp/moved/opt/brambit/share/brambit/apple6.png"
(cd / && exec timeout 20 "$tmp/moved/opt/brambit/bin/brambit") >/dev/null 2>"$tmp/moved.err"
status=$?
[ "$status" -eq 1 ] || { cat "$tmp/moved.err"; fail "the moved launcher exited $status with apple6.png missing, not 1"; }
grep -q 'apple6\.png' "$tmp/moved.err" || { cat "$tmp/moved.err"; fail "the missing apple6.png was not named"; }

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "install test passed"
