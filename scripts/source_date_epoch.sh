#!/usr/bin/env bash
# Prints the date that a release's archives and manual page carry, in seconds since 1970:
# SOURCE_DATE_EPOCH where it is set, as reproducible-builds.org has it, or else the time of the
# last commit of the tree that holds this script. The one statement of that rule: the archive
# writer, the manual page, the archive's check and the release scripts all ask it.
set -euo pipefail
epoch=${SOURCE_DATE_EPOCH:-}
if [ -z "$epoch" ]; then
    epoch=$(git -C "$(dirname "$0")/.." log -1 --format=%ct 2>/dev/null) || epoch=
fi
if [[ ! $epoch =~ ^[0-9]+$ ]]; then
    if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
        echo "source_date_epoch.sh: SOURCE_DATE_EPOCH is '$SOURCE_DATE_EPOCH', not a number of" \
            "seconds" >&2
    else
        echo "source_date_epoch.sh: set SOURCE_DATE_EPOCH: it is not set, and no git history" \
            "says when the sources were last changed" >&2
    fi
    exit 1
fi
echo "$epoch"
