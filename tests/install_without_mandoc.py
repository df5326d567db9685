"""Builds the program in a build folder of its own where mandoc cannot be found, and checks that
installing it then fails with a line that says why, before it copies anything."""

import argparse
import os
import subprocess
import sys
import tempfile

from harness import summary

REASON = "mandoc is needed to render the README"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--make-program", required=True)
    parser.add_argument("source")
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        build, prefix = os.path.join(scratch, "build"), os.path.join(scratch, "prefix")
        os.mkdir(prefix)
        # Programs are looked for nowhere but where they are named, so mandoc is not found even
        # where it is installed.
        steps = [
            [options.cmake, "-S", options.source, "-B", build, "-G", "Ninja",
             f"-DCMAKE_MAKE_PROGRAM={options.make_program}",
             f"-DCMAKE_CXX_COMPILER={options.compiler}", "-DBUILD_TESTING=OFF",
             "-DCMAKE_FIND_USE_SYSTEM_ENVIRONMENT_PATH=OFF",
             "-DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF"],
            [options.cmake, "--build", build, "--target", "allowance"],
        ]
        for step in steps:
            done = subprocess.run(step, capture_output=True, text=True, check=False)
            if done.returncode != 0:
                print(f"FAIL: {' '.join(step)} exited with {done.returncode}:\n{done.stdout}{done.stderr}")
                return summary("install_without_mandoc", 1, 1)
        install = subprocess.run([options.cmake, "--install", build, "--prefix", prefix],
                                 capture_output=True, text=True, check=False)
        faults = []
        if install.returncode == 0:
            faults.append("installing succeeded")
        if REASON not in install.stderr:
            faults.append(f"installing did not say {REASON!r}: {install.stderr!r}")
        copied = [os.path.relpath(os.path.join(folder, name), prefix)
                  for folder, folders, files in os.walk(prefix) for name in folders + files]
        if copied:
            faults.append(f"installing copied {' '.join(sorted(copied))} before it stopped")
    for fault in faults:
        print(f"FAIL: {fault}")
    return summary("install_without_mandoc", 1, 1 if faults else 0)


if __name__ == "__main__":
    sys.exit(main())
