#!/bin/sh
# Runs a Windows program under Wine in the given prefix, creating the prefix
# on first use (once, even when several tests start at the same moment).
# usage: wine-run.sh PREFIX [PROGRAM [ARGUMENTS...]] (no program: only create)
set -e
export WINEPREFIX="$1"
shift
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    flock "$WINEPREFIX.lock" sh -c \
        '[ -f "$WINEPREFIX/system.reg" ] || { wineboot -i && wineserver -w; }' \
        >"$WINEPREFIX.log" 2>&1 ||
        { echo "wine-run.sh: cannot create $WINEPREFIX (see $WINEPREFIX.log)" >&2; exit 1; }
fi
[ $# -gt 0 ] || exit 0
exec wine "$@"
