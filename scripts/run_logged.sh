#!/usr/bin/env bash
# Runs a command with all that it writes in a log of its own, and the processor time of its whole
# tree of processes in LOG.times (bash's `times`). Where it fails, names it, shows the end of the
# log and fails with its status, so that among many run at once the one that failed is the first
# thing a reader sees of it.
# Usage: scripts/run_logged.sh LOG NAME COMMAND...
# shellcheck source=scripts/usage.sh
. "$(dirname "$0")/usage.sh"
set -euo pipefail
log=$1
name=$2
shift 2
mkdir -p "$(dirname "$log")"
status=0
"$@" >"$log" 2>&1 || status=$?
times >"$log.times"
if [ "$status" != 0 ]; then
    echo "$name failed with status $status; the end of $log:"
    tail -n 40 "$log"
fi
exit "$status"
