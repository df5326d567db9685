#!/usr/bin/env bash
# g++ with every warning an error. Where the system's compiler is that g++, its program has the
# bytes that the release workflow has tested, and its tests would run them again.
# Usage: checks/gcc_build.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

cmake --preset gcc >/dev/null
cmake --build --preset gcc
if cmp -s build/gcc/allowance build/release/allowance; then
    echo "The gcc build's program is the release build's, byte for byte: tested there."
else
    scripts/workflow.sh gcc
fi
