#!/usr/bin/env python3
"""Prints how long each check of a CTest run took, longest first, and its critical path: the
chain of checks, each held back by the fixture of the one before, whose times add up to the most.
No run can end sooner than that path, however many cores it has. The times are ctest's own record
of the run (junit.xml), and the chains its list of the tests' fixtures.

Usage: scripts/critical_path.py BUILD   (BUILD: the folder of the CTest project)
"""

import json
import pathlib
import subprocess
import sys
import xml.etree.ElementTree as ElementTree


def main():
    (build,) = sys.argv[1:]
    record = pathlib.Path(build) / "junit.xml"
    if not record.is_file():
        print(f"critical_path.py: no {record}: the run did not end", file=sys.stderr)
        return 1
    times = {case.get("name"): float(case.get("time", 0))
             for case in ElementTree.parse(record).getroot().iter("testcase")}
    listed = json.loads(subprocess.run(["ctest", "--test-dir", build, "-N",
                                        "--show-only=json-v1"], capture_output=True, text=True,
                                       check=True).stdout)
    needs, gives = {}, {}
    for test in listed["tests"]:
        properties = {item["name"]: item["value"] for item in test.get("properties", [])}
        needs[test["name"]] = properties.get("FIXTURES_REQUIRED", [])
        for fixture in properties.get("FIXTURES_SETUP", []):
            gives[fixture] = test["name"]

    done = {}

    def path(name):
        """The longest chain that ends with `name`, and its time."""
        if name not in done:
            before = [path(gives[fixture]) for fixture in needs.get(name, []) if fixture in gives]
            chain, took = max(before, key=lambda found: found[1], default=([], 0.0))
            done[name] = (chain + [name], took + times.get(name, 0.0))
        return done[name]

    print(f"\n{'check':16} {'seconds':>8}")
    for name, took in sorted(times.items(), key=lambda item: -item[1]):
        print(f"{name:16} {took:8.1f}")
    chain, took = max((path(name) for name in times), key=lambda found: found[1], default=([], 0))
    print(f"critical path: {' -> '.join(chain)}, {took:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
