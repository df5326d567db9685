#!/usr/bin/env bash
# The README's test command, as the README writes it: workflow.sh runs that very command for the
# preset that it names, then proves that every test ran.
# Usage: checks/release.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

lines=$(grep -E '^    cmake --workflow' README.md) || true
preset=$(sed -n -E 's/^    cmake --workflow --preset ([a-z0-9-]+)$/\1/p' <<<"$lines")
if [ -z "$preset" ] || [ "$(wc -l <<<"$lines")" != 1 ]; then
    printf 'release: the README gives no one test command cmake --workflow --preset NAME:\n%s\n' \
        "$lines" >&2
    exit 1
fi
scripts/workflow.sh "$preset"
