#!/usr/bin/env bash
# Runs a preset's workflow (configure, build, test) and fails unless its test step ran every test
# that the build holds to a pass (scripts/tests_ran.py): cmake --workflow's own status is 0 when
# its ctest is killed.
# Usage: scripts/workflow.sh PRESET [--fresh]
# shellcheck source=scripts/usage.sh
. "$(dirname "$0")/usage.sh"
set -euo pipefail
cd "$(dirname "$0")/.."
preset=$1
shift
# A record of an earlier run must not pass for this one's: it goes, and one older than the run
# fails.
rm -f "build/$preset/junit.xml"
began=$(date +%s)
cmake --workflow --preset "$preset" "$@"
scripts/tests_ran.py "$preset" "$began"
