#!/usr/bin/env python3
"""Writes cmake/presets/release_targets.json, the presets of the release targets, from their
toolchain files: one release target for each cmake/toolchains/NAME.cmake, with configure, build,
test and workflow presets named NAME, and as its Debian packages the toolchain's
debian_packages, as cmake/TargetFacts.cmake evaluates them. Everything else of a target is its
toolchain file's, or what the hidden presets of cmake/presets/common.json give every target. The
`targets` check fails while the file is not what this writes.

The release targets are one list, which this computes: --targets prints it, one a line, for the
scripts that make or check a release.

Usage: python3 -m cmake.presets.generate [--check | --targets | --workflow PRESET | --packages]
  --check     write nothing, and fail if the file is stale
  --targets   write nothing, and print the release targets
  --workflow  write nothing, and print the steps of the workflow preset PRESET, one a line, as
              its kind and its preset: "build linux-s390x"
  --packages  write nothing, and print the Debian packages that the configure presets list
              under vendor.allowance.debianPackages, one a line
"""

import argparse
import json
import pathlib
import sys

from cmake.presets import facts

ROOT = pathlib.Path(__file__).resolve().parents[2]
PRESETS = ROOT / "cmake" / "presets" / "release_targets.json"


def read(kind, path=ROOT / "CMakePresets.json"):
    """The presets of a kind ("configurePresets") in the presets file and those that it
    includes, by name."""
    found = json.loads(path.read_text())
    presets = {}
    for included in found.get("include", []):
        presets.update(read(kind, path.parent / included))
    presets.update({preset["name"]: preset for preset in found.get(kind, [])})
    return presets


def targets(root=ROOT):
    """The release targets of the tree at `root`."""
    return sorted(facts.targets(root))


def text():
    """What cmake/presets/release_targets.json must hold."""
    stated = facts.targets()
    names = sorted(stated)
    steps = ("configure", "build", "test")
    presets = {
        "version": 6,
        "include": ["common.json"],
        "configurePresets": [
            {"name": name, "displayName": f"{name}: the program as it ships, built with "
                                          f"cmake/toolchains/{name}.cmake",
             "inherits": "release-archive",
             "vendor": {"allowance": {"debianPackages":
                                      stated[name].get("debian_packages", [])}}}
            for name in names],
        "buildPresets": [{"name": name, "configurePreset": name} for name in names],
        "testPresets": [{"name": name, "inherits": "base", "configurePreset": name}
                        for name in names],
        "workflowPresets": [{"name": name, "steps": [{"type": step, "name": name}
                                                     for step in steps]} for name in names],
    }
    return json.dumps(presets, indent=4) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    chosen = parser.add_mutually_exclusive_group()
    chosen.add_argument("--check", action="store_true",
                        help="write nothing, and fail if the file is stale")
    chosen.add_argument("--targets", action="store_true",
                        help="write nothing, and print the release targets")
    chosen.add_argument("--workflow", metavar="PRESET",
                        help="write nothing, and print the steps of a workflow preset")
    chosen.add_argument("--packages", action="store_true",
                        help="write nothing, and print the presets' Debian packages")
    options = parser.parse_args()
    if options.packages:
        for preset in read("configurePresets").values():
            for package in preset.get("vendor", {}).get("allowance", {}).get("debianPackages", []):
                print(package)
        return 0
    if options.workflow:
        workflow = read("workflowPresets").get(options.workflow)
        if workflow is None:
            print(f'generate.py: No such workflow preset "{options.workflow}" in '
                  "CMakePresets.json", file=sys.stderr)
            return 1
        print("\n".join(f"{step['type']} {step['name']}" for step in workflow["steps"]))
        return 0
    if options.targets:
        found = targets()
        if not found:
            print("generate.py: cmake/toolchains/ holds no toolchain file", file=sys.stderr)
            return 1
        print("\n".join(found))
        return 0
    if options.check:
        if not PRESETS.is_file() or PRESETS.read_text() != text():
            print(f"{PRESETS.relative_to(ROOT)} is not what cmake/presets/generate.py writes from "
                  "cmake/toolchains/: run python3 -m cmake.presets.generate", file=sys.stderr)
            return 1
        return 0
    PRESETS.write_text(text())
    return 0


if __name__ == "__main__":
    sys.exit(main())
