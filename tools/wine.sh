#!/bin/sh
# Runs a Windows program under Wine in a prefix of the caller's, with Wine's own diagnostics off. A fresh
# prefix is made first, on the caller's display if it has one: Wine made without a display keeps the
# windows of later programs hidden. Debian's wine64 package has the loader outside PATH; this is the one
# place that names where.
# Usage: tools/wine.sh PREFIX PROGRAM [ARGUMENTS...]
#        tools/wine.sh PREFIX --server [ARGUMENTS...]   the prefix's wineserver: -w waits for it, -k ends it
set -eu
wine_dir=/usr/lib/wine
WINEPREFIX=$(realpath -m "$1")
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
shift
[ "${1:-}" != --server ] || { shift; exec "$wine_dir/wineserver" "$@"; }
if [ ! -e "$WINEPREFIX/system.reg" ]; then
    "$wine_dir/wine64" wineboot -i > /dev/null 2>&1
    "$wine_dir/wineserver" -w
fi
exec "$wine_dir/wine64" "$@"
