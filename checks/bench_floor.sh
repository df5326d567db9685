#!/usr/bin/env bash
# The benchmark's guard of its floor, proven: a floor that answers, and so is no empty process,
# must be refused, before the release is looked for.
# Usage: checks/bench_floor.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

exits_saying 1 "floor, build/release/allowance, is no empty process" \
    "startup.py measured against a floor that is the program" \
    tests/bench/startup.py --floor build/release/allowance
