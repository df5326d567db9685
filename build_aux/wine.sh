#!/usr/bin/env bash
# Usage: wine.sh PREFIX --start | --stop | PROGRAM [ARGUMENT...]
# Runs Windows programs under wine in a prefix of their own, with no dialogs and no debug output.
# --start readies the prefix and starts one wineserver that serves every run until --stop.
# The program's own streams go to wine as they are: the caller should make them files, not pipes,
# since wine's helper processes may keep inherited pipes open after the program has ended.
# shellcheck source=scripts/usage.sh
. "$(dirname "$0")/../scripts/usage.sh"
set -euo pipefail
# wine takes an absolute prefix alone.
WINEPREFIX=$(realpath -m "$1")
shift
WINEDEBUG=-all
WINEDLLOVERRIDES='mscoree,mshtml='  # no offer to install Mono or Gecko
# Wine makes the folder of its server's socket in TMPDIR and leaves it there: in the prefix, it
# goes with the build.
TMPDIR=$WINEPREFIX/tmp
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES TMPDIR
mkdir -p "$TMPDIR"

find_wine() {
    for candidate in "$@"; do
        if command -v "$candidate" >/dev/null 2>&1; then
            command -v "$candidate"
            return
        fi
    done
    echo "wine.sh: wine is not installed" >&2
    exit 1
}
# Debian keeps the 64-bit loader out of PATH.
wine=$(find_wine wine64 /usr/lib/wine/wine64 wine)
wineserver=$(find_wine wineserver64 /usr/lib/wine/wineserver64 wineserver)

case ${1:-} in
--start)
    # Wine's helpers outlive this script: they must not hold the caller's streams open.
    mkdir -p "$WINEPREFIX"
    log=$WINEPREFIX/start.log
    # Under setarch -R as the programs are: with randomization, about one start in sixty under load
    # failed to load kernel32.dll (c0000135).
    if ! { "$wineserver" --persistent && setarch "$(uname -m)" -R "$wine" wineboot --init; } \
        </dev/null >"$log" 2>&1; then
        cat "$log" >&2
        exit 1
    fi
    ;;
--stop)
    "$wineserver" --kill
    ;;
*)
    # With address-space randomization, about one start in a few thousand fails to map wine's
    # shared user data (c0000018) and ends with status 1 and no output.
    exec setarch "$(uname -m)" -R "$wine" "$@"
    ;;
esac
