#!/usr/bin/env bash
# The tests and checks, proven against the faults they exist for, planted one at a time
# (scripts/faults.py).
# Usage: checks/faults_caught.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

python3 -m scripts.faults
