#!/usr/bin/env bash
# Plays the browser build in headless Chromium (web/browser_test.mjs) and compares its start screen with
# the desktop build's, which the desktop build in BUILD draws headless.
# Usage: web/browser-test.sh [BUILD] [WEB_BUILD]   (defaults: build and build-web in the repository)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$repo/build}")
web=$(realpath -m "${2:-$repo/build-web}")

cmake --build "$build" --target start_screen_ppm > /dev/null
tmp=$(mktemp -d "${TMPDIR:-/tmp}/brambit-browser-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
(cd "$repo/assets" && "$build/start_screen_ppm" "$tmp/start.ppm")
# The pinned puppeteer-core from the lock file; it drives Debian's Chromium and downloads no browser.
(cd "$repo/web" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error > /dev/null)
node "$repo/web/browser_test.mjs" "$web/game/site" "$tmp/start.ppm"
