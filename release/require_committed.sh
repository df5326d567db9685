#!/usr/bin/env bash
# Fails, naming the changes, when the tree has changes that are not committed: a release is made
# of commits only, since an uncommitted change would be packed and dated by the commit before it.
# Usage: release/require_committed.sh NAME   (NAME: the script that asks, for the message)
# shellcheck source=scripts/usage.sh
. "$(dirname "$0")/../scripts/usage.sh"
set -euo pipefail
cd "$(dirname "$0")/.."
changes=$(git status --porcelain)
if [ -n "$changes" ]; then
    printf '%s: the tree has changes that are not committed, which a release would ship under the last commit'"'"'s date: commit them, or stash them, first:\n%s\n' \
        "$1" "$changes" >&2
    exit 1
fi
