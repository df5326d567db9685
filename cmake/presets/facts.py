#!/usr/bin/env python3
"""The facts that the tree states in CMake, as CMake itself evaluates them: the project's
(cmake/ProjectFacts.cmake: its name, version, description, and the CMake, C++ and Python that
it needs) and each release target's (cmake/TargetFacts.cmake). No other reader parses a CMake
file.

Usage: python3 -m cmake.presets.facts FACT   print the project's FACT, such as version
"""

import argparse
import functools
import json
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]


@functools.lru_cache(maxsize=None)
def evaluated(script):
    said = subprocess.run(["cmake", "-P", str(script)], stdout=subprocess.PIPE, check=True)
    return json.loads(said.stdout)


def project(root=ROOT):
    """The project's facts, by name: strings."""
    return evaluated(pathlib.Path(root) / "cmake" / "ProjectFacts.cmake")


def targets(root=ROOT):
    """Each release target, one for each cmake/toolchains/TARGET.cmake, with the facts that its
    file states: lists of words, by the names of their variables."""
    return evaluated(pathlib.Path(root) / "cmake" / "TargetFacts.cmake")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("fact", choices=sorted(project()))
    print(project()[parser.parse_args().fact])
    return 0


if __name__ == "__main__":
    sys.exit(main())
