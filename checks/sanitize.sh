#!/usr/bin/env bash
# The sanitize workflow: AddressSanitizer and UndefinedBehaviorSanitizer.
# Usage: checks/sanitize.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

scripts/workflow.sh sanitize
