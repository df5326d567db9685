#!/usr/bin/env bash
# Runs a workflow preset's steps one by one, configure, build and test, each by its own command,
# and fails where one fails. cmake --workflow runs the same steps, but exits with 0 when its
# ctest is killed; each command here gives its own status. The test step fails on a test that ctest
# would not run, which ctest lets pass (scripts/tests_held_back.py).
# Usage: scripts/workflow.sh PRESET [--fresh]   (--fresh: configure anew)
# shellcheck source=scripts/usage.sh
. "$(dirname "$0")/usage.sh"
set -euo pipefail
cd "$(dirname "$0")/.."
preset=$1
shift
steps=$(python3 -m cmake.presets.generate --workflow "$preset")
mapfile -t steps <<<"$steps"
for step in "${steps[@]}"; do
    name=${step#* }
    case ${step%% *} in
    configure) cmake --preset "$name" "$@" ;;
    build) cmake --build --preset "$name" ;;
    test)
        python3 -m scripts.tests_held_back "$name"
        ctest --preset "$name"
        ;;
    *)
        echo "workflow.sh: the workflow $preset has a step of another kind: $step" >&2
        exit 1
        ;;
    esac
done
