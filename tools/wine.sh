#!/bin/sh
# Runs a Windows program under Wine in a prefix of the caller's, with Wine's own diagnostics off. A fresh
# prefix is made first, on the caller's display if it has one: Wine made without a display keeps the
# windows of later programs hidden. Debian's wine64 package has the loader outside PATH.
# Usage: tools/wine.sh PREFIX PROGRAM [ARGUMENTS...]
set -eu
WINEPREFIX=$(realpath -m "$1")
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
shift
if [ ! -e "$WINEPREFIX/system.reg" ]; then
    /usr/lib/wine/wine64 wineboot -i > /dev/null 2>&1
    /usr/lib/wine/wineserver -w
fi
exec /usr/lib/wine/wine64 "$@"
