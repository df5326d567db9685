#!/usr/bin/env bash
# The release targets against their presets, the README's list of archives and what their
# toolchains need: once, since it reads only the sources.
# Usage: checks/targets.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

python3 release/targets_check.py .
