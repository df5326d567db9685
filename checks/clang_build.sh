#!/usr/bin/env bash
# The clang workflow, every warning an error.
# Usage: checks/clang_build.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

scripts/workflow.sh clang
