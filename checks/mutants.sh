#!/usr/bin/env bash
# The checks, proven against the faults they exist for, planted one at a time.
# Usage: checks/mutants.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

scripts/mutants.py
