#!/usr/bin/env bash
# Runs a workflow preset's steps one by one, configure, build and test, each by its own command,
# and fails where one fails. cmake --workflow runs the same steps, but exits with 0 when its
# ctest is killed; each command here gives its own status.
# Usage: scripts/workflow.sh PRESET [--fresh]   (--fresh: configure anew)
# shellcheck source=scripts/usage.sh
. "$(dirname "$0")/usage.sh"
set -euo pipefail
cd "$(dirname "$0")/.."
preset=$1
shift
steps=$(python3 - "$preset" <<'PYTHON'
import sys
sys.path.insert(0, "cmake/presets")
import generate
workflow = generate.read("workflowPresets").get(sys.argv[1])
if workflow is None:
    sys.exit(f'workflow.sh: No such workflow preset "{sys.argv[1]}" in CMakePresets.json')
for step in workflow["steps"]:
    print(step["type"], step["name"])
PYTHON
)
mapfile -t steps <<<"$steps"
for step in "${steps[@]}"; do
    name=${step#* }
    case ${step%% *} in
    configure) cmake --preset "$name" "$@" ;;
    build) cmake --build --preset "$name" ;;
    test) ctest --preset "$name" ;;
    *)
        echo "workflow.sh: the workflow $preset has a step of another kind: $step" >&2
        exit 1
        ;;
    esac
done
