#!/usr/bin/env bash
# Prints the release targets, one a line: one for each toolchain file cmake/toolchains/NAME.cmake,
# which are the one list of them. cmake/presets/generate.py gives each configure, build, test and
# workflow presets of its name; it builds in build/NAME and makes its archive there as
# allowance-VERSION-NAME.tar.gz or .zip.
# Usage: scripts/list_targets.sh
# shellcheck source=scripts/usage.sh
. "$(dirname "$0")/usage.sh"
set -euo pipefail
cd "$(dirname "$0")/.."
shopt -s nullglob
toolchains=(cmake/toolchains/*.cmake)
if [ "${#toolchains[@]}" = 0 ]; then
    echo "list_targets.sh: cmake/toolchains/ holds no toolchain file" >&2
    exit 1
fi
for toolchain in "${toolchains[@]}"; do
    name=${toolchain##*/}
    echo "${name%.cmake}"
done
