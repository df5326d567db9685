#!/usr/bin/env bash
# Prints /dev/shm, a folder in memory, where it is one that this user may write in with 4 GiB free,
# room for the checks' copies of the tree and their builds; prints nothing otherwise, as in a
# container whose /dev/shm is small.
# Usage: scripts/memory_folder.sh
# shellcheck source=scripts/usage.sh
. "$(dirname "$0")/usage.sh"
set -euo pipefail
folder=/dev/shm
if [ -d "$folder" ] && [ -w "$folder" ] &&
    [ "$(df -Pk "$folder" | awk 'NR == 2 { print $4 }')" -ge $((4 * 1024 * 1024)) ]; then
    echo "$folder"
fi
