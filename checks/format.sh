#!/usr/bin/env bash
# The clang-format check of the C++ sources, new files too.
# Usage: checks/format.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

found=$(tree_files '*.[ch]pp')
mapfile -t sources <<<"$found"
clang-format --dry-run --Werror "${sources[@]}"
