#!/usr/bin/env bash
# The maintainer's guide, MAINTAINING.md, as a newcomer reads it: its contents list every heading
# and links to each, the tasks come before the reference, it has at most 3,000 words, and no
# paragraph of it runs over 8 lines; and every file of the tree that sends its reader to a part of
# the guide, as MAINTAINING.md, "Make a release", names one that is there.
# Usage: checks/guide.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

files=$(tree_files '*')
mapfile -t files <<<"$files"
python3 -m checks.guide MAINTAINING.md "${files[@]}"
