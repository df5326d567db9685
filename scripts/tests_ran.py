#!/usr/bin/env python3
"""Fails unless the last test run of a preset ran to its end and ran every test that its build
holds, each to a pass: none killed, failed, skipped or disabled, and none left out by a filter or
a label. What ran is ctest's own record, the JUnit file that every test preset writes at the end of
its run; what the build holds is ctest's own list, asked without the preset and so without its
filters. A ctest that was killed writes no record, and so fails here, whatever status the command
that started it returned.

Usage: scripts/tests_ran.py PRESET   (the preset's build folder is build/PRESET)
"""

import json
import pathlib
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

ROOT = pathlib.Path(__file__).resolve().parent.parent
# The base test preset's outputJUnitFile, which ctest writes in the build folder.
RECORD = "junit.xml"


def faults(preset):
    build = ROOT / "build" / preset
    record = build / RECORD
    if not record.is_file():
        return [f"the tests of preset {preset} did not run to their end: ctest wrote no "
                f"{record.relative_to(ROOT)}, as when it is killed"]
    listed = subprocess.run(["ctest", "--test-dir", str(build), "-N", "--show-only=json-v1"],
                            capture_output=True, text=True, check=False)
    if listed.returncode != 0:
        return [f"ctest could not list the tests of {build}:\n{listed.stderr}"]
    held = [test["name"] for test in json.loads(listed.stdout)["tests"]]
    if not held:
        return [f"the build of preset {preset} holds no test"]

    ran = {}
    for case in ElementTree.parse(record).getroot().iter("testcase"):
        ran[case.get("name")] = case
    found = []
    for name in held:
        case = ran.get(name)
        if case is None:
            found.append(f"{name} did not run: the test preset's filter or labels leave it out")
            continue
        status = case.get("status")
        skipped = case.find("skipped")
        failure = case.find("failure")
        if status == "disabled":
            found.append(f"{name} is disabled, so it did not run")
        elif skipped is not None or status != "run":
            reason = skipped.get("message") if skipped is not None else status
            found.append(f"{name} was skipped ({reason})")
        elif failure is not None:
            found.append(f"{name} failed ({failure.get('message')})")
    extra = sorted(set(ran) - set(held))
    found += [f"{name} ran, but the build does not hold it" for name in extra]
    return found


def main():
    if len(sys.argv) != 2 or sys.argv[1].startswith("-"):
        print(__doc__, file=sys.stderr)
        return 2
    found = faults(sys.argv[1])
    for fault in found:
        print(f"tests_ran.py: {fault}", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
