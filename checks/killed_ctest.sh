#!/usr/bin/env bash
# A workflow whose ctest is killed must fail, though cmake --workflow then exits with 0: in a
# throwaway clone, with a ctest that kills itself where cmake --workflow looks for it, beside the
# cmake that runs, first with no record of an earlier run, then with one that the clock dates
# after this run began, as one of the same second is: workflow.sh must remove it.
# Usage: checks/killed_ctest.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

status=0
scratch=$(throwaway_clone)
build=$scratch/allowance/build/release
cmake=$(realpath "$(command -v cmake)")
mkdir "$scratch/bin"
cp "$cmake" "$scratch/bin/cmake"
ln -s "${cmake%/bin/*}/share" "$scratch/share"
# tests_ran.py asks the real one for the build's tests.
# shellcheck disable=SC2016 # the $ are the stand-in's own
printf '#!/bin/sh\n[ "$1" = --preset ] && kill -KILL $$\nexec "%s" "$@"\n' \
    "$(realpath "$(command -v ctest)")" >"$scratch/bin/ctest"
chmod +x "$scratch/bin/ctest"
for earlier in none passing; do
    if [ "$earlier" = passing ]; then
        # Every test of the build, run to a pass.
        ctest --test-dir "$build" -N --show-only=json-v1 | python3 -c '
import json, sys, xml.etree.ElementTree as tree
suite = tree.Element("testsuite")
for test in json.load(sys.stdin)["tests"]:
    tree.SubElement(suite, "testcase", name=test["name"], status="run")
tree.dump(suite)' >"$build/junit.xml"
        touch -d '+1 hour' "$build/junit.xml"
    fi
    exits_saying 1 "did not run to their end: ctest wrote no" \
        "workflow.sh passed a run whose ctest was killed (earlier record: $earlier)" \
        env PATH="$scratch/bin:$PATH" "$scratch/allowance/scripts/workflow.sh" release ||
        status=$?
    if [ "$status" != 0 ]; then
        break
    fi
done
exit "$status"
