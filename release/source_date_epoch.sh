#!/usr/bin/env bash
# Prints the date of a release's archives and manual page, in seconds since 1970: SOURCE_DATE_EPOCH
# where it is set, or else the committer's time of the last commit, from git or, in a source
# archive, from release/commit.txt, which git wrote. With --commit, prints that commit instead.
# The one statement of that rule.
# Usage: release/source_date_epoch.sh [--commit]
# shellcheck source=scripts/usage.sh
. "$(dirname "$0")/../scripts/usage.sh"
set -euo pipefail
cd "$(dirname "$0")/.."
recorded() {
    local line
    line=$(cat release/commit.txt 2>/dev/null) || line=
    if [[ $line =~ ^([0-9a-f]{40})\ ([0-9]+)$ ]]; then
        echo "${BASH_REMATCH[$1]}"
    fi
}
# Only this tree's own history: a source archive may be unpacked inside another project's.
history=
if [ -e .git ]; then
    history=yes
fi
if [ "${1:-}" = --commit ]; then
    commit=
    if [ -n "$history" ]; then
        commit=$(git rev-parse HEAD)
    else
        commit=$(recorded 1)
    fi
    if [ -z "$commit" ]; then
        echo "source_date_epoch.sh: neither git nor release/commit.txt names the commit" >&2
        exit 1
    fi
    echo "$commit"
    exit
fi
epoch=${SOURCE_DATE_EPOCH:-}
if [ -z "$epoch" ] && [ -n "$history" ]; then
    epoch=$(git log -1 --format=%ct)
elif [ -z "$epoch" ]; then
    epoch=$(recorded 2)
fi
if [[ ! $epoch =~ ^[0-9]+$ ]]; then
    if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
        echo "source_date_epoch.sh: SOURCE_DATE_EPOCH is '$SOURCE_DATE_EPOCH', not a number of" \
            "seconds" >&2
    else
        echo "source_date_epoch.sh: set SOURCE_DATE_EPOCH: it is not set, and no git history" \
            "nor release/commit.txt says when the sources were last changed" >&2
    fi
    exit 1
fi
echo "$epoch"
