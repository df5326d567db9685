#!/usr/bin/env bash
# release.sh must refuse a folder that holds a file of no release's before it builds anything: the
# time limit fails a screen that lets the file through and goes on to build.
# Usage: checks/stray_file.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

status=0
dist=$(mktemp -d -p "$check_scratch")
touch "$dist/release-notes.txt"
exits_saying 1 "holds release-notes.txt, which is no release's" \
    "release.sh published beside a stray file, or failed otherwise" \
    timeout 60 release/release.sh "$dist" || status=$?
exit "$status"
