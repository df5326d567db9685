#!/usr/bin/env bash
# clang-tidy, with the configuration in .clang-tidy, on the clang build's compile commands.
# clang prints how many warnings it left out of system headers, which no check is about; the
# status is clang-tidy's own. The clang build's compile commands are the ones clang-tidy
# understands: configured here too, for a tree where clang_build has not run.
# Usage: checks/tidy.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

status=0
cmake --preset clang >/dev/null
found=$(find src -name '*.cpp')
mapfile -t programs <<<"$found"
log=$(clang-tidy --quiet -p build/clang "${programs[@]}" 2>&1) || status=$?
if [ -n "$log" ]; then
    sed -E '/^[0-9]+ warnings? generated\.$/d' <<<"$log"
fi
exit "$status"
