#!/usr/bin/env bash
# Lints the tree: shellcheck on every shell script, and pyflakes on every Python file.
# Usage: checks/lint.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

# The scripts and the test drivers: every shell script and every Python file of the tree.
found=$(git ls-files '*.sh')
mapfile -t scripts <<<"$found"
found=$(git ls-files '*.py')
mapfile -t pythons <<<"$found"
shellcheck "${scripts[@]}" .ci/run
pyflakes3 "${pythons[@]}"
