#!/bin/sh
# Runs every check that CI runs, in the same order: the test suite as the README builds it, g++ and
# clang++ with warnings as errors, the sanitizers, the Windows build under wine with its archive,
# clang-tidy, cppcheck and the format check. Stops at the first failure.
set -eu
cd "$(dirname "$0")/.."

step() {
    printf '\n== %s\n' "$*"
    "$@"
}

step cmake --workflow --preset release
step cmake --workflow --preset gcc
step cmake --workflow --preset clang
step cmake --workflow --preset sanitize
step cmake --workflow --preset windows-x64

sources=$(find src bench tests -name '*.cpp' -o -name '*.hpp')
# The clang build's compile commands are the ones clang-tidy understands.
# shellcheck disable=SC2086
step clang-tidy --quiet -p build/clang $(find src -name '*.cpp')
step cppcheck --std=c++17 --enable=warning,style,performance,portability --error-exitcode=1 \
    --inline-suppr --suppress=missingIncludeSystem --quiet src/
# shellcheck disable=SC2086
step clang-format --dry-run --Werror $sources
printf '\nAll checks passed.\n'
