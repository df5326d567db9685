#!/usr/bin/env python3
"""Writes the notices of the code of others that a program holds, from its link map: each object
file and archive member that the linker took in, the Debian package that holds it (dpkg -S), and
that package's copyright file, which the notices carry whole. The runtime of GCC, whose licence
asks nothing of a program that it is linked into, gets one line that says so. Also writes, as
JSON, each such package with its version and licence, and the packages and versions of the tools
named, for the release's record of its build.

Usage: notices.py --map MAP --own FOLDER --notices FILE [--crlf] [--bom] --components FILE
                  [--tool PROGRAM ...]
The files below FOLDER, the build's own objects, are the project's, not others'.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys

from debian_files import running_holders

# The sources of GCC's Debian packages, whose runtime (libgcc, its start files) is under the GPL
# with the GCC Runtime Library Exception: checked against the copyright file, which must say so.
GCC_SOURCES = {"gcc-12", "gcc-12-cross", "gcc-mingw-w64"}
GCC_RUNTIME = ("GCC's runtime library, under the GNU GPL version 3 or later with the GCC Runtime "
               "Library Exception, which asks nothing of a program that it is linked into.")
GCC_LICENSE = "GPL-3.0-or-later WITH GCC-exception-3.1"


class Failure(Exception):
    pass


def linked(map_text):
    """The files whose code the link took in: every object that it loaded, and every archive
    member that it took to satisfy a reference."""
    objects = set(re.findall(r"^LOAD (\S+\.o(?:bj)?)$", map_text, re.MULTILINE))
    members = re.search(r"^Archive member included.*?\n\n(.*?)\n\n", map_text,
                        re.MULTILINE | re.DOTALL)
    archives = set(re.findall(r"^(\S+\.a)\(", members[1], re.MULTILINE)) if members else set()
    return objects | archives


def owners(paths):
    """{path: the Debian package that holds the file, or None}."""
    return {path: (found or [None])[0] for path, found in running_holders(paths).items()}


def query(package, field):
    return subprocess.run(["dpkg-query", "-W", f"-f=${{{field}}}", package], capture_output=True,
                          text=True, check=True).stdout.strip()


def notice(package):
    """(the package's notice, its licence in SPDX's words where it has one)."""
    # Debian's module, imported where it is used, so that any Python answers --help.
    from debian.copyright import Copyright, NotMachineReadableError
    name = package.split(":")[0]
    path = f"/usr/share/doc/{name}/copyright"
    with open(path, encoding="utf-8") as copyright_file:
        text = copyright_file.read()
    source = query(package, "Source").split(" ")[0] or name
    if source in GCC_SOURCES:
        if "runtime library exception" not in text.lower():
            raise Failure(f"{path} does not name the GCC Runtime Library Exception")
        return GCC_RUNTIME + "\n", GCC_LICENSE
    try:
        every = Copyright(text.splitlines(keepends=True)).find_files_paragraph("any-file")
    except NotMachineReadableError:
        every = None
    return text, every.license.synopsis if every is not None else "NOASSERTION"


def tools(programs):
    """[{program, package, version}] of the package that holds each program, found on PATH."""
    paths = {program: shutil.which(program) for program in programs}
    found = owners([path for path in paths.values() if path])
    missing = [program for program, path in paths.items() if not (path and found[path])]
    if missing:
        raise Failure(f"no Debian package holds {' '.join(missing)}")
    return [{"program": program, "package": found[path],
             "version": query(found[path], "Version")} for program, path in paths.items()]


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--map", required=True)
    parser.add_argument("--own", required=True)
    parser.add_argument("--notices", required=True)
    parser.add_argument("--crlf", action="store_true", help="end the notices' lines with CR LF")
    parser.add_argument("--bom", action="store_true",
                        help="begin the notices with UTF-8's byte-order mark, as Notepad writes "
                        "UTF-8, so that no editor has to guess their encoding")
    parser.add_argument("--components", required=True)
    parser.add_argument("--tool", action="append", default=[])
    options = parser.parse_args()
    with open(options.map, encoding="utf-8") as map_file:
        # The linker names the build's own objects from the build folder.
        files = {os.path.join(options.own, path) for path in linked(map_file.read())}
    own = os.path.realpath(options.own) + os.sep
    packages = {}
    theirs = {real for real in map(os.path.realpath, files) if not real.startswith(own)}
    for path, package in owners(sorted(theirs)).items():
        if package is None:
            raise Failure(f"the program holds code of {path}, which no Debian package holds")
        packages[package] = query(package, "Version")

    parts = ["The program holds code of these Debian packages, linked into it as Debian built "
             "them.\nEach package's notice follows its name and version.\n"]
    components = []
    for package, version in sorted(packages.items()):
        text, licence = notice(package)
        parts.append(f"\n== {package} {version}\n\n{text}")
        components.append({"package": package, "version": version, "license": licence})
    tools_used = tools(options.tool)
    with open(options.notices, "w", encoding="utf-8-sig" if options.bom else "utf-8",
              newline="\r\n" if options.crlf else "\n") as notices:
        notices.write("".join(parts))
    with open(options.components, "w", encoding="utf-8") as record:
        json.dump({"linked": components, "tools": tools_used}, record, indent=2, sort_keys=True)
        record.write("\n")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print(f"notices.py: {failure}", file=sys.stderr)
        sys.exit(1)
