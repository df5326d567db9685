#!/usr/bin/env bash
# The clang-format check of the C++ sources.
# Usage: checks/format.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

found=$(git ls-files '*.cpp' '*.hpp')
mapfile -t sources <<<"$found"
clang-format --dry-run --Werror "${sources[@]}"
