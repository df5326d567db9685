#!/usr/bin/env bash
# Prints a commit that holds the tree as it is, with its uncommitted changes and new files, for
# the checks that work in a clone: HEAD itself where nothing has changed, so that its tags hold;
# otherwise a new commit on HEAD, dated as HEAD is, that no branch names. A local clone copies
# every object, this one too. The tree, its index and its branches stay as they are.
# Usage: scripts/snapshot.sh
# shellcheck source=scripts/usage.sh
. "$(dirname "$0")/usage.sh"
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "$(git status --porcelain)" ]; then
    git rev-parse HEAD
    exit
fi
index=$(mktemp)
trap 'rm -f "$index"' EXIT
cp "$(git rev-parse --git-path index)" "$index"
GIT_INDEX_FILE=$index git add -A
tree=$(GIT_INDEX_FILE=$index git write-tree)
date=$(git log -1 --format=%cd --date=raw)
GIT_AUTHOR_DATE=$date GIT_COMMITTER_DATE=$date git -c user.name=snapshot.sh \
    -c user.email=snapshot.sh@localhost commit-tree "$tree" -p HEAD \
    -m "The tree as it was, with its uncommitted changes"
