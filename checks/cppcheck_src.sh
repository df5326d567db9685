#!/usr/bin/env bash
# cppcheck on the program.
# Usage: checks/cppcheck_src.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

cppcheck --std=c++17 --enable=warning,style,performance,portability --error-exitcode=1 \
    --suppress=missingIncludeSystem --quiet src/
