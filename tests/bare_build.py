"""Builds the program in a build folder of its own where neither Python nor mandoc can be found,
as on a machine that has only CMake, Ninja and a compiler, with the settings that the README's
preset gives. Configuring and building must succeed without a warning, and the program must
answer; the tests must fail with the one test `python`, which says that they
need Python; installing must fail with a line that says it needs mandoc, before it copies
anything; once mandoc is there, installing must succeed without configuring again, with DESTDIR
too, and list the README among the files that it installed, which the README's uninstall
removes."""

import argparse
import os
import subprocess
import sys
import tempfile

from tests import harness
from tests.dialogue import SAMPLE_ANSWER, SAMPLE_INPUT

NEEDS_PYTHON = "The tests need Python 3.9 or newer"
NEEDS_MANDOC = "mandoc is needed to render the README"


def step(command, stdin="", path=None, destination=None):
    """Runs a step, with `path` for PATH and `destination` for DESTDIR where they are given, and
    returns (exit status, everything it wrote)."""
    environment = dict(os.environ, PATH=path) if path is not None else None
    if destination is not None:
        environment = dict(environment or os.environ, DESTDIR=destination)
    done = subprocess.run(command, input=stdin, capture_output=True, text=True, check=False,
                          timeout=harness.TIMEOUT, env=environment)
    return done.returncode, done.stdout + done.stderr


def faults(options, build, prefix, tools):
    # Programs and packages are looked for nowhere but where they are named, so Python and mandoc
    # are not found even where they are installed.
    for command in [
            [options.cmake, "-S", options.source, "-B", build, "-G", "Ninja",
             f"-DCMAKE_MAKE_PROGRAM={options.make_program}",
             f"-DCMAKE_CXX_COMPILER={options.compiler}",
             "-DCMAKE_FIND_USE_SYSTEM_ENVIRONMENT_PATH=OFF",
             "-DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF", "-DALLOWANCE_README_BUILD_TEST=ON"],
            [options.cmake, "--build", build]]:
        status, said = step(command)
        if status != 0:
            return [f"{' '.join(command)} exited with {status}:\n{said}"]
        if "CMake Warning" in said:
            return [f"{' '.join(command)} warns:\n{said}"]
    found = []
    status, said = step([os.path.join(build, "allowance")], SAMPLE_INPUT.decode())
    wanted = (harness.PROMPT + SAMPLE_ANSWER).decode()
    if (status, said) != (0, wanted):
        found.append(f"the program answered 5 with status {status} and {said!r}, not {wanted!r}")
    status, said = step([options.ctest, "--test-dir", build, "--output-on-failure"])
    if status == 0 or "1 tests failed out of 1\n" not in said or "1 - python (Failed)" not in said \
            or NEEDS_PYTHON not in said:
        found.append(f"the tests did not fail with the one test python that says "
                     f"{NEEDS_PYTHON!r}:\n{said}")
    return found + install_faults(options, build, prefix, tools)


def install_faults(options, build, prefix, tools):
    """The install stops, having copied nothing, while mandoc is missing; once it has come, an
    install into DESTDIR lands there alone, and the files of its manifest are all that it put."""
    found = []
    # The install looks for mandoc again, on PATH: first where it is not.
    status, said = step([options.cmake, "--install", build, "--prefix", prefix], path=tools)
    if status == 0:
        found.append("installing succeeded")
    if NEEDS_MANDOC not in said:
        found.append(f"installing did not say {NEEDS_MANDOC!r}: {said!r}")
    copied = [os.path.relpath(os.path.join(folder, name), prefix)
              for folder, folders, files in os.walk(prefix) for name in folders + files]
    if copied:
        found.append(f"installing copied {' '.join(sorted(copied))} before it stopped")
    # A stand-in for mandoc that has come since: the tests need no mandoc of their own, and what
    # is proven is that the install looks for it again, not how it renders.
    mandoc = os.path.join(tools, "mandoc")
    with open(mandoc, "w", encoding="ascii") as stand_in:
        # Builtins alone: PATH holds nothing else.
        stand_in.write('#!/bin/sh\nfor page; do :; done\n'
                       'while IFS= read -r line; do printf "%s\\n" "$line"; done <"$page"\n')
    os.chmod(mandoc, 0o755)
    # Into a staging folder, as a package is made: nothing may land outside it.
    staged = prefix + "-staged"
    status, said = step([options.cmake, "--install", build, "--prefix", prefix], path=tools,
                        destination=staged)
    readme = os.path.join(prefix, "share", "doc", "allowance", "README")
    if status != 0 or not os.path.isfile(staged + readme) or os.listdir(prefix):
        found.append(f"once mandoc had come, installing with DESTDIR exited with {status}, "
                     f"installed {'a' if os.path.isfile(staged + readme) else 'no'} README there "
                     "and "
                     f"{' '.join(os.listdir(prefix)) or 'nothing'} outside it:\n{said}")
    # The README's uninstall: each file of the list, which names them without DESTDIR, and which
    # must leave no file behind.
    manifest = os.path.join(build, "install_manifest.txt")
    listed = []
    if os.path.isfile(manifest):
        with open(manifest, encoding="utf-8") as written:
            listed = written.read().splitlines()
    if readme not in listed:
        found.append(f"install_manifest.txt does not list {readme}: {listed}")
    for path in listed:
        if os.path.isfile(staged + path):
            os.remove(staged + path)
    left = [os.path.join(folder, name) for folder, _, files in os.walk(staged) for name in files]
    if left:
        found.append(f"the uninstall of install_manifest.txt's files leaves {' '.join(left)}")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--ctest", required=True)
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--make-program", required=True)
    parser.add_argument("source")
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        prefix, tools = os.path.join(scratch, "prefix"), os.path.join(scratch, "bin")
        os.mkdir(prefix)
        os.mkdir(tools)
        found = faults(options, os.path.join(scratch, "build"), prefix, tools)
    for fault in found:
        print(f"FAIL: {fault}")
    return harness.summary("bare_build", 1, 1 if found else 0)


if __name__ == "__main__":
    sys.exit(main())
