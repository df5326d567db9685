#!/usr/bin/env bash
# Prints the release targets, one a line: the package presets of CMakePresets.json, which are the
# one list of them. Each has configure, build, test and workflow presets of the same name, builds in
# build/NAME and makes its archive there as allowance-VERSION-NAME.tar.gz or .zip.
# Usage: scripts/list_targets.sh
# shellcheck source=scripts/usage.sh
. "$(dirname "$0")/usage.sh"
set -euo pipefail
cd "$(dirname "$0")/.."
presets=$(cmake --list-presets=package)
targets=$(sed -n 's/^  "\([^"]*\)".*$/\1/p' <<<"$presets")
if [ -z "$targets" ]; then
    echo "list_targets.sh: CMakePresets.json has no package presets" >&2
    exit 1
fi
printf '%s\n' "$targets"
