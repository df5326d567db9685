#!/usr/bin/env python3
"""Fails unless the last test run of a preset ran to its end and ran every test that its build
holds, each to a pass: none killed, failed, skipped or disabled, and none left out by a filter or
a label. What ran is ctest's own record, the JUnit file that every test preset writes at the end of
its run; what the build holds is ctest's own list, asked without the preset and so without its
filters. A ctest that was killed writes no record, and so fails here, whatever status the command
that started it returned; and a record written before the run began is an earlier run's. What
the build holds must also be what tests/tests.tsv names for its kind of build:
release, developer, Linux or Windows.

Usage: scripts/tests_ran.py PRESET SINCE   (the preset's build folder is build/PRESET, or
       build/checks for the checks of scripts/check.sh; SINCE, the time in seconds since 1970
       when the run began)
"""

import argparse
import json
import pathlib
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

ROOT = pathlib.Path(__file__).resolve().parent.parent
# The base test preset's outputJUnitFile, which ctest writes in the build folder.
RECORD = "junit.xml"
# The list of the tests, and the kinds of build, each a column of it.
TESTS = "tests/tests.tsv"
KINDS = ("release", "developer", "Linux", "Windows")


def kind(build):
    """The column of tests/tests.tsv that the build is of."""
    cache = (build / "CMakeCache.txt").read_text()
    if not re.search(r"^ALLOWANCE_RELEASE:BOOL=ON$", cache, re.MULTILINE):
        return "release" if re.search(r"^ALLOWANCE_README_BUILD_TEST:BOOL=ON$", cache,
                                      re.MULTILINE) else "developer"
    # What CMake wrote of the system that it builds for.
    systems = {re.search(r'^set\(CMAKE_SYSTEM_NAME "(\w+)"\)$', path.read_text(), re.MULTILINE)[1]
               for path in build.glob("CMakeFiles/*/CMakeSystem.cmake")}
    return "Windows" if systems == {"Windows"} else "Linux"


def named(column):
    """The tests that tests/tests.tsv names for a kind of build, or None where it has no such
    column."""
    rows = [line.split("\t") for line in (ROOT / TESTS).read_text().splitlines()
            if line and not line.startswith("#")]
    if not rows or column not in rows[0]:
        return None
    where = rows[0].index(column)
    return {row[0] for row in rows[1:] if row[where] == "yes"}


def faults(preset, since):
    build = ROOT / "build" / preset
    record = build / RECORD
    if not record.is_file():
        return [f"the tests of preset {preset} did not run to their end: ctest wrote no "
                f"{record.relative_to(ROOT)}, as when it is killed"]
    if record.stat().st_mtime < since:
        return [f"{record.relative_to(ROOT)} was written before the run began: it is an earlier "
                "run's, and this one did not run to its end"]
    listed = subprocess.run(["ctest", "--test-dir", str(build), "-N", "--show-only=json-v1"],
                            capture_output=True, text=True, check=False)
    if listed.returncode != 0:
        return [f"ctest could not list the tests of {build}:\n{listed.stderr}"]
    held = [test["name"] for test in json.loads(listed.stdout)["tests"]]
    if not held:
        return [f"the build of preset {preset} holds no test"]
    found = []
    # The table is of the program's builds; the checks' own project has none.
    if re.search(r"^CMAKE_PROJECT_NAME:STATIC=allowance$", (build / "CMakeCache.txt").read_text(),
                 re.MULTILINE):
        column = kind(build)
        wanted = named(column)
        if wanted is None:
            return [f"{TESTS} has no column {column}"]
        found += [f"the {column} build of preset {preset} holds no test {name}, which {TESTS} "
                  "names for it" for name in sorted(wanted - set(held))]
        found += [f"the {column} build of preset {preset} holds {name}, which {TESTS} does not "
                  "name for it" for name in sorted(set(held) - wanted)]

    ran = {}
    for case in ElementTree.parse(record).getroot().iter("testcase"):
        ran[case.get("name")] = case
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
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("preset", help="the preset, or checks for the checks' own run")
    parser.add_argument("began", type=int, help="when the run began, in seconds since 1970")
    options = parser.parse_args()
    found = faults(options.preset, options.began)
    for fault in found:
        print(f"tests_ran.py: {fault}", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
