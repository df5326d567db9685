#!/usr/bin/env bash
# The release targets: their presets are what cmake/presets/generate.py writes from the toolchain
# files, and the README's list of archives and their packages agree with them
# (cmake/presets/targets_check.py). Once, since it reads only the sources.
# Usage: checks/targets.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

status=0
python3 -m cmake.presets.generate --check || status=$?
python3 -m cmake.presets.targets_check . || status=$?
exit "$status"
