#!/usr/bin/env bash
# The README's test command, the workflow that it names, run step by step (scripts/workflow.sh),
# so that a killed test run fails.
# Usage: checks/readme_tests.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

lines=$(grep -E '^    cmake --workflow' README.md) || true
preset=$(sed -n -E 's/^    cmake --workflow --preset ([a-z0-9-]+)$/\1/p' <<<"$lines")
if [ -z "$preset" ] || [ "$(wc -l <<<"$lines")" != 1 ]; then
    printf 'readme_tests: the README gives no one test command %s:\n%s\n' \
        "cmake --workflow --preset NAME" "$lines" >&2
    exit 1
fi
scripts/workflow.sh "$preset"
