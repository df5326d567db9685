#!/usr/bin/env bash
# Every line and every branch of the program must be run by some test.
# Usage: checks/coverage.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

cmake --preset coverage >/dev/null
cmake --build --preset coverage
# Counts left by an earlier run would hide what this one misses.
find build/coverage -name '*.gcda' -delete
ctest --preset coverage
gcovr --root . --filter src/ --exclude-unreachable-branches --exclude-throw-branches \
    --print-summary --fail-under-line 100 --fail-under-branch 100 build/coverage
