"""Runs the README's line that builds and starts the program, as a user types it, in a fresh copy
of the source tree: it must build, and the program that it starts must answer."""

import argparse
import pathlib
import shutil
import subprocess
import sys
import tempfile

import harness
from documents import indented_blocks

# What a user's copy does not hold: what builds and releases leave in the tree.
LEFT_OUT = ("build", "dist", ".git")


def faults(source, readme):
    lines = [block[0] for block in indented_blocks(readme.read_text(encoding="ascii"))
             if len(block) == 1 and block[0].startswith("cmake --preset ")
             and block[0].endswith("allowance")]
    if len(lines) != 1:
        return [f"the README has {len(lines)} lines that build and start the program, not one"]
    with tempfile.TemporaryDirectory() as scratch:
        copy = pathlib.Path(scratch) / "allowance"
        shutil.copytree(source, copy, ignore=lambda folder, names: [
            name for name in names if pathlib.Path(folder) == source and name in LEFT_OUT])
        done = subprocess.run(["sh", "-c", lines[0]], input=b"5\n", cwd=copy,
                              capture_output=True, timeout=harness.TIMEOUT, check=False)
    wanted = harness.PROMPT + harness.result(191)
    if done.returncode != 0 or not done.stdout.endswith(wanted):
        return [f"the README's {lines[0]!r} exits with {done.returncode} and ends with "
                f"{done.stdout[-len(wanted):]!r}, not {wanted!r}:\n"
                f"{done.stderr.decode(errors='replace')[-2000:]}"]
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
