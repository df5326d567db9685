#!/usr/bin/env python3
"""Proves the test suite against the faults it exists for: plants each fault of tests/mutants.tsv
alone in a copy of this tree, builds the copy's `release` preset and runs its tests, and fails,
naming the fault, for each one that the suite lets through. The copy's sources must pass first,
and each planted fault must build, or the table itself is at fault.

Usage: scripts/mutants.py [--only NAME]   (NAME as in the table's first column)
"""

import argparse
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

ROOT = pathlib.Path(__file__).resolve().parent.parent
TABLE = ROOT / "tests" / "mutants.tsv"
PRESET = "release"


class Failure(Exception):
    pass


def unescape(text):
    # Only \n and \\, so that the table reads as the C source does.
    return text.replace("\\\\", "\0").replace("\\n", "\n").replace("\0", "\\")


def faults():
    """(name, file, text, replacement) for each row of the table."""
    rows = []
    for number, line in enumerate(TABLE.read_text().splitlines(), 1):
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) != 4:
            raise Failure(f"{TABLE.name}:{number}: {len(fields)} fields, not 4")
        name, path, text, replacement = fields
        rows.append((name, path, unescape(text), unescape(replacement)))
    names = [row[0] for row in rows]
    if len(set(names)) != len(names):
        raise Failure(f"{TABLE.name} names a fault twice")
    return rows


def run(command, tree):
    return subprocess.run(command, cwd=tree, capture_output=True, text=True, check=False)


def failing_test(tree):
    """The first test that did not pass in the copy's last test run, or None when all passed."""
    record = tree / "build" / PRESET / "junit.xml"
    if not record.is_file():
        return "no test: ctest wrote no record"
    for case in ElementTree.parse(record).getroot().iter("testcase"):
        if case.get("status") != "run" or case.find("failure") is not None:
            return case.get("name")
    return None


def suite(tree):
    """Builds the copy and runs its tests, stopping at the first failure; returns the name of the
    test that failed, or None when all passed."""
    built = run(["cmake", "--build", "--preset", PRESET], tree)
    if built.returncode != 0:
        return None, built.stdout + built.stderr
    (tree / "build" / PRESET / "junit.xml").unlink(missing_ok=True)
    tested = run(["ctest", "--preset", PRESET, "--stop-on-failure"], tree)
    killer = failing_test(tree)
    if (tested.returncode == 0) != (killer is None):
        raise Failure(f"ctest exited with {tested.returncode}, and its record shows "
                      f"{killer or 'every test passed'}")
    return killer, ""


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--only", help="plant only the fault of this name")
    options = parser.parse_args()
    rows = faults()
    if options.only:
        rows = [row for row in rows if row[0] == options.only]
        if not rows:
            raise Failure(f"{TABLE.name} has no fault named {options.only!r}")

    with tempfile.TemporaryDirectory() as scratch:
        # A path with a space, an apostrophe and letters outside ASCII, where the whole suite
        # runs first: a test that cannot take such a path fails there.
        tree = pathlib.Path(scratch) / "some deeper path" / "it's here" / "Ελληνικά" / "allowance"
        shutil.copytree(ROOT, tree, symlinks=True,
                        ignore=shutil.ignore_patterns("build", "dist", ".git", "__pycache__"))
        configured = run(["cmake", "--preset", PRESET], tree)
        if configured.returncode != 0:
            raise Failure(f"the copy does not configure:\n{configured.stdout}{configured.stderr}")
        killer, log = suite(tree)
        if killer or log:
            raise Failure(f"the copy fails before any fault is planted: {killer or log}")

        survivors = []
        for name, path, text, replacement in rows:
            source = tree / path
            original = source.read_text()
            if original.count(text) != 1:
                raise Failure(f"{name}: {path} holds {text!r} {original.count(text)} times, not "
                              f"once")
            source.write_text(original.replace(text, replacement))
            begin = time.monotonic()
            try:
                killer, log = suite(tree)
            finally:
                source.write_text(original)
            if log:
                raise Failure(f"{name}: the planted fault does not build:\n{log}")
            seconds = time.monotonic() - begin
            if killer is None:
                survivors.append(name)
                print(f"FAIL {name}: the test suite passes with it ({seconds:.1f} s)")
            else:
                print(f"caught: {name}, by {killer} ({seconds:.1f} s)")
    print(f"mutants: {len(rows) - len(survivors)} passed, {len(survivors)} failed")
    return 1 if survivors else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print(f"mutants.py: {failure}", file=sys.stderr)
        sys.exit(1)
