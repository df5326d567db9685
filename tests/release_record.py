#!/usr/bin/env python3
"""Reads a release's record of its build back, as a user of it would: each file that SHA256SUMS
lists, but the record itself, must be a package of the record under its file name, with one
SHA-256 checksum, the one that SHA256SUMS gives.

Usage: tests/release_record.py DIST   (DIST holds SHA256SUMS and allowance-VERSION.spdx.json)
"""

import json
import pathlib
import sys


def faults(dist):
    listed = dict(reversed(line.split("  ", 1))
                  for line in (dist / "SHA256SUMS").read_text().splitlines())
    records = [name for name in listed if name.endswith(".spdx.json")]
    if len(records) != 1:
        return [f"SHA256SUMS lists {len(records)} records of the build, not one"]
    record = json.loads((dist / records[0]).read_text())
    files = {}
    for package in record.get("packages", []):
        if "packageFileName" in package:
            files.setdefault(package["packageFileName"], []).append(package.get("checksums"))
    found = []
    for name, summed in listed.items():
        if name == records[0]:
            continue
        wanted = [[{"algorithm": "SHA256", "checksumValue": summed}]]
        if name not in files:
            found.append(f"{records[0]} has no package for {name}, which SHA256SUMS lists")
        elif files[name] != wanted:
            found.append(f"{records[0]} gives {name} the checksums {files[name]}, where "
                         f"SHA256SUMS gives the SHA-256 {summed}")
    return found


def main():
    (dist,) = sys.argv[1:]
    found = faults(pathlib.Path(dist))
    for fault in found:
        print(f"release_record: {fault}", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
