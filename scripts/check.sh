#!/usr/bin/env bash
# Runs every check that CI runs, on the tree as it is, committed or not: first that what they need
# is installed; then each script of checks/ (checks/NAME.sh runs one alone), as the tests of the
# CTest project there, as many at once as the machine has cores (CHECK_JOBS, or nproc), as on a
# bare machine (scripts/hide_unlisted.py). Ends with what each check cost. See MAINTAINING.md,
# "Run every check".
# Usage: scripts/check.sh
# shellcheck source=scripts/usage.sh
. "$(dirname "$0")/usage.sh"
set -euo pipefail
cd "$(dirname "$0")/.."

# Every tool that a later check needs, before any check builds: a missing one is named with its
# Debian package at the start, not found missing after a long build.
missing=$(scripts/packages.sh --missing)
if [ -n "$missing" ]; then
    echo "check.sh: these Debian packages are not installed: ${missing//$'\n'/ } (.ci/run" \
        "installs them)" >&2
    exit 1
fi

# The tests' time limits grow with the load that other work puts on the machine
# (tests/harness.py), measured once, before the checks add their own: it would lengthen the
# planted faults' waits that it did not cause.
ALLOWANCE_TIME_SCALE=$(python3 -m tests.harness --scale)
export ALLOWANCE_TIME_SCALE
rm -rf build/checks/logs build/checks/junit.xml
cmake -S checks -B build/checks -G Ninja >/dev/null
status=0
# Every temporary file of the checks goes into a folder of this run's, which must be empty at the
# end: a check that leaves one behind, whether it passed or failed, fails the run. In memory where
# the machine has room (memory_folder.sh): the copies and builds of the checks cost less
# processor time there, with no disk journal to write.
memory=$(scripts/memory_folder.sh)
temporary=$(mktemp -d ${memory:+-p "$memory"})
# As on a bare machine, where only what packages.sh lists is installed.
TMPDIR=$temporary python3 -m scripts.hide_unlisted ctest --test-dir build/checks --no-tests=error \
    --parallel "${CHECK_JOBS:-$(nproc)}" --output-on-failure --output-junit junit.xml || status=$?
left=$(find "$temporary" -mindepth 1 -maxdepth 1 -printf ' %f')
rm -rf "$temporary"
if [ -n "$left" ]; then
    echo "check.sh: the checks left these behind in TMPDIR:$left" >&2
    status=1
fi
python3 -m scripts.critical_path build/checks
if [ "$status" != 0 ]; then
    exit "$status"
fi
printf '\nAll checks passed.\n'
