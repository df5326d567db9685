#!/usr/bin/env python3
"""Prints how long each check of a CTest run took, longest first, with the processor time of its
whole tree of processes, user and system, and the run's totals; then its critical path: the chain
of checks, each held back by the fixture of the one before, whose times add up to the most. No
run can end sooner than that path, however many cores it has. The times are ctest's own record of
the run (junit.xml), the processor times what scripts/run_logged.sh wrote beside each log, and the
chains ctest's list of the tests' fixtures.

Usage: python3 -m scripts.critical_path BUILD   (BUILD: the folder of the CTest project)
"""

import argparse
import json
import pathlib
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree


def processor_time(path):
    """(user, system) seconds of a check's children, from the second line of bash's `times`, or
    (0, 0) where it wrote none."""
    lines = path.read_text().splitlines() if path.is_file() else []
    found = re.findall(r"(\d+)m([\d.]+)s", lines[1]) if len(lines) == 2 else []
    return tuple(int(minutes) * 60 + float(seconds) for minutes, seconds in found) \
        if len(found) == 2 else (0.0, 0.0)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", help="the folder of the CTest project")
    build = parser.parse_args().build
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

    used = {name: processor_time(pathlib.Path(build) / "logs" / f"{name}.log.times")
            for name in times}
    print(f"\n{'check':16} {'seconds':>8} {'user':>8} {'system':>8}")
    for name, took in sorted(times.items(), key=lambda item: -item[1]):
        print(f"{name:16} {took:8.1f} {used[name][0]:8.1f} {used[name][1]:8.1f}")
    print(f"{'all':16} {sum(times.values()):8.1f} {sum(user for user, _ in used.values()):8.1f} "
          f"{sum(system for _, system in used.values()):8.1f}")
    chain, took = max((path(name) for name in times), key=lambda found: found[1], default=([], 0))
    print(f"critical path: {' -> '.join(chain)}, {took:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
