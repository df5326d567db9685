"""Which Debian packages hold files, as dpkg names them (musl-dev:armhf): for the notices that the
build writes, the record of a release and the checks of both."""

import argparse
import os
import re
import subprocess


def holders(paths):
    """{path: the packages that hold it, or []} for each of `paths`, from one run of dpkg, which
    takes a tenth of a second however many it is asked. dpkg may know a file by its path from
    before /bin and /lib moved into /usr."""
    paths = list(dict.fromkeys(paths))
    older = {path: re.sub(r"^/usr(?=/(?:s?bin|lib)/)", "", path) for path in paths}
    asked = list(dict.fromkeys(paths + list(older.values())))
    said = subprocess.run(["dpkg", "-S", *asked], capture_output=True, text=True,
                          check=False).stdout if asked else ""
    found = {}
    for line in said.splitlines():
        packages, _, path = line.rpartition(": ")
        if packages and not line.startswith("diversion by "):
            found.setdefault(path, packages.split(", "))
    return {path: found.get(path) or found.get(older[path], []) for path in paths}


def running_holders(paths):
    """{path: the packages that hold the file that runs, or else the link to it, or []}."""
    known = holders([os.path.realpath(path) for path in paths] + list(paths))
    return {path: known[os.path.realpath(path)] or known[path] for path in paths}


if __name__ == "__main__":
    # A module: --help tells what it holds.
    argparse.ArgumentParser(description=__doc__).parse_args()
