#!/usr/bin/env bash
# What a start costs, against an empty process; the time per start is shown, not held to a target,
# since on a shared machine it measures the machine as much as the program.
# Usage: checks/bench.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

tests/bench/startup.py --report-time
