#!/usr/bin/env bash
# What a start costs, against an empty process, measured on the release that
# reproducible_release proved; the time per start is shown, not held to a target, since on a
# shared machine it measures the machine as much as the program.
# Usage: checks/bench.sh   (after checks/reproducible_release.sh)
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

python3 -m tests.bench.startup --report-time --release "$proven_release"
