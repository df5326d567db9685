#!/usr/bin/env python3
"""Fails, naming them, on the tests of a build that its test preset would not run: those that
its filters leave out, and those marked DISABLED. ctest runs neither, and still exits with 0. Both
lists are ctest's own: what the preset would run, and what the build declares.

Usage: python3 -m scripts.tests_held_back PRESET
"""

import argparse
import json
import subprocess
import sys


def listed(*selection):
    """The tests that ctest would run with these arguments, by name, and their properties."""
    said = subprocess.run(["ctest", *selection, "--show-only=json-v1"], stdout=subprocess.PIPE,
                          check=True)
    return {test["name"]: {found["name"]: found["value"] for found in test.get("properties", [])}
            for test in json.loads(said.stdout)["tests"]}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("preset")
    preset = parser.parse_args().preset
    chosen = listed("--preset", preset)
    build = subprocess.run(["ctest", "--preset", preset, "-N", "-V"], stdout=subprocess.PIPE,
                           text=True, check=True).stdout
    folder = [line.removeprefix("Test project ") for line in build.splitlines()
              if line.startswith("Test project ")]
    declared = listed("--test-dir", folder[0]) if folder else {}
    held = [f"{name}, which the preset {preset} leaves out" for name in declared
            if name not in chosen]
    held += [f"{name}, which is DISABLED" for name, properties in chosen.items()
             if properties.get("DISABLED")]
    for test in held:
        print(f"tests_held_back.py: ctest would not run the test {test}", file=sys.stderr)
    return 1 if held or not declared else 0


if __name__ == "__main__":
    sys.exit(main())
