#!/usr/bin/env bash
# Plays the browser build in headless Chromium and Firefox at once (tests/browser/browser_test.mjs) and compares its
# start screen with the desktop build's, which the desktop build in BUILD draws headless; the screen's
# layout comes from the same build. Firefox plays
# into a PulseAudio server of the test's own with a null sink: without a sound device its audio stays
# suspended.
# Usage: tests/browser/browser-test.sh [BUILD] [WEB_BUILD]   (defaults: build and build-web in the repository)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$repo/build}")
web=$(realpath -m "${2:-$repo/build-web}")

cmake --build "$build" --target start_screen_ppm layout > /dev/null
tmp=$(mktemp -d "${TMPDIR:-/tmp}/brambit-browser-test.XXXXXX")
pulse_pid=
cleanup() {
    [[ -z $pulse_pid ]] || kill "$pulse_pid" 2> /dev/null || true
    wait 2> /dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
(cd "$repo/assets" && "$build/start_screen_ppm" "$tmp/start.ppm")
# Linked again from the same sources, the site comes out the same byte for byte, and so does the version
# that players' caches go by.
cp -R "$web/game/site" "$tmp/site"
rm "$web/game/site/brambit.js"
"$repo/web/build.sh" "$web" > "$tmp/relink.log" || { cat "$tmp/relink.log" >&2; exit 1; }
if diff -r "$tmp/site" "$web/game/site" > "$tmp/site.diff"; then
    echo "ok   the site linked again is the same byte for byte"
else
    echo "FAIL the site linked again differs:" && cat "$tmp/site.diff"
    rebuilt=1
fi
# The pinned puppeteer-core from the lock file; it drives Debian's browsers and downloads none.
(cd "$repo/tests/browser" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error > /dev/null)

mkdir -m 700 "$tmp/pulse"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disallow-module-loading \
    --load="module-null-sink sink_name=browser_test" \
    --load="module-native-protocol-unix socket=$tmp/pulse/native auth-anonymous=1" \
    --log-target=file:"$tmp/pulse/log" &
pulse_pid=$!
for _ in $(seq 50); do [[ -S $tmp/pulse/native ]] && break; sleep 0.1; done
[[ -S $tmp/pulse/native ]] || { echo "browser test: PulseAudio did not start" >&2; cat "$tmp/pulse/log" >&2; exit 1; }

# The site's licences, beside the game it ships.
status=${rebuilt:-0}
(cd "$repo" && python3 -m tests.packaging.licences_test site "$web/game/site" "$web/game/timidity/freepats") ||
    status=1

# Each browser in an X server of its own from the harness, for the keys pressed on a real X keyboard: one
# shared would send one's keys to the other's window. The harness ends whatever the run left behind.
declare -A runs
for browser in chromium firefox; do
    PULSE_SERVER="unix:$tmp/pulse/native" TMPDIR="$tmp" \
        python3 "$repo/tests/lib/harness.py" run --screen 1400x900x24 --exit-timeout 600 -- \
        node "$repo/tests/browser/browser_test.mjs" "$web/game/site" "$tmp/start.ppm" "$build/layout.json" "$browser" > "$tmp/$browser.log" 2>&1 &
    runs[$browser]=$!
done
for browser in chromium firefox; do
    wait "${runs[$browser]}" || status=1
    cat "$tmp/$browser.log"
done
exit $status
