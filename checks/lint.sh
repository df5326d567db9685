#!/usr/bin/env bash
# Lints the tree as it is, new files too: shellcheck on every shell script, and pyflakes on every
# Python file.
# Usage: checks/lint.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

found=$(tree_files '*.sh')
mapfile -t scripts <<<"$found"
found=$(tree_files '*.py')
mapfile -t pythons <<<"$found"
shellcheck "${scripts[@]}" .ci/run
pyflakes3 "${pythons[@]}"
