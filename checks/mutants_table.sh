#!/usr/bin/env bash
# The table of the planted faults, scripts/mutants.tsv, which must prove every test and check; and
# the run before any fault is planted, proven: in a throwaway clone whose release targets' presets
# are not what presets.py writes, check:targets fails already, so a fault that it is the catcher
# of must stop the run, not pass as caught.
# Usage: checks/mutants_table.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

status=0
scripts/mutants.py --table-only
scratch=$(throwaway_clone)
echo >>"$scratch/allowance/cmake/presets/release_targets.json"
exits_saying 1 "check:targets fails before any fault is planted" \
    "mutants.py took a fault as caught by a check that failed without it" \
    "$scratch/allowance/scripts/mutants.py" --only "x86-64 tested on any processor" ||
    status=$?
exit "$status"
