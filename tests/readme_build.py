"""Runs the README's line that builds and starts the program, as a user types it, in a fresh copy
of the source tree, in a folder whose name has an apostrophe and parentheses, as a second
download's may: it must build, the program that it starts must answer, and a second build must
find nothing to do."""

import argparse
import pathlib
import shutil
import subprocess
import sys
import tempfile

from tests import harness
from tests.dialogue import SAMPLE_ANSWER, SAMPLE_INPUT
from release.readmes import indented_blocks

# What a user's copy does not hold: what builds and releases leave in the tree.
LEFT_OUT = ("build", "dist", ".git")


def faults(source, readme):
    lines = [block[0] for block in indented_blocks(readme.read_text(encoding="ascii"))
             if len(block) == 1 and block[0].startswith("cmake --preset ")
             and block[0].endswith("allowance")]
    if len(lines) != 1:
        return [f"the README has {len(lines)} lines that build and start the program, not one"]
    with tempfile.TemporaryDirectory() as scratch:
        copy = pathlib.Path(scratch) / "it's (2)" / "allowance"
        shutil.copytree(source, copy, ignore=lambda folder, names: [
            name for name in names if pathlib.Path(folder) == source and name in LEFT_OUT])
        done = subprocess.run(["sh", "-c", lines[0]], input=SAMPLE_INPUT, cwd=copy,
                              capture_output=True, timeout=harness.TIMEOUT, check=False)
        wanted = harness.PROMPT + SAMPLE_ANSWER
        if done.returncode != 0 or not done.stdout.endswith(wanted):
            return [f"the README's {lines[0]!r} exits with {done.returncode} and ends with "
                    f"{done.stdout[-len(wanted):]!r}, not {wanted!r}:\n"
                    f"{done.stderr.decode(errors='replace')[-2000:]}"]
        again = subprocess.run(["cmake", "--build", "--preset", "release"], cwd=copy,
                               capture_output=True, timeout=harness.TIMEOUT, check=False)
        if again.returncode != 0 or b"ninja: no work to do." not in again.stdout:
            return [f"a second build, with nothing changed, exits with {again.returncode} and "
                    f"does: {again.stdout.decode(errors='replace')[-2000:]}"]
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("source", type=pathlib.Path)
    options = parser.parse_args()
    found = faults(options.source.resolve(), options.source / "README.md")
    for fault in found:
        print(f"FAIL: {fault}")
    return harness.summary("readme_build", 1, 1 if found else 0)


if __name__ == "__main__":
    sys.exit(main())
