#!/usr/bin/env bash
# The table of the planted faults, scripts/faults.tsv: every row plants on the tree as it is,
# and every test and check is proven by a row (scripts/faults.py --table-only).
# Usage: checks/faults_table.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

python3 -m scripts.faults --table-only
