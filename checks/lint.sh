#!/usr/bin/env bash
# Lints the tree as it is, new files too: shellcheck on every shell script, pyflakes on every
# Python file, and no function of either over 60 lines (scripts/long_functions.py).
# Usage: checks/lint.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

found=$(tree_files '*.sh')
mapfile -t scripts <<<"$found"
found=$(tree_files '*.py')
mapfile -t pythons <<<"$found"
status=0
shellcheck "${scripts[@]}" .ci/run || status=$?
pyflakes3 "${pythons[@]}" || status=$?
python3 -m scripts.long_functions "${scripts[@]}" .ci/run "${pythons[@]}" || status=$?
exit "$status"
