#!/usr/bin/env bash
# Builds one release target for release.sh and makes its archive: with its tests (the target's
# workflow), or with --untested only the archive. release.sh then takes exactly the files that
# its made.json states (release/made.py --check).
# Usage: release/build_target.sh TARGET [--untested]
# shellcheck source=scripts/usage.sh
. "$(dirname "$0")/../scripts/usage.sh"
set -euo pipefail
cd "$(dirname "$0")/.."
target=$1
build=build/$target
# No archive of an earlier build may pass for this one's.
python3 -m release.file_names remove "$build"
rm -f "$build/made.json"
# The test suite makes the archive in the build folder and checks it there; the build states the
# archive's path.
if [ "${2:-}" = --untested ]; then
    # For the checks, which make such a release again and again: a configure that is there is
    # kept where its inputs are the same.
    cmake --preset "$target"
    cmake --build --preset "$target"
    ctest --preset "$target" --tests-regex '^archive$'
else
    scripts/workflow.sh "$target" --fresh
fi
