"""Which Debian packages hold files, as dpkg names them (musl-dev:armhf), and what dpkg says of
each installed package: for the notices that the build writes, the record of a release and the
checks of both."""

import argparse
import functools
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


@functools.cache
def listed(field):
    """{package: {architecture: value}} of a field of one line, of each package that dpkg has
    installed, from one run of dpkg-query: it lists them all in the time that it takes to tell of
    one, and the notices and the record ask of dozens."""
    said = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Abbrev}\t${Package}\t"
                           f"${{Architecture}}\t${{{field}}}\n"], capture_output=True, text=True,
                          check=True).stdout
    found = {}
    for line in said.splitlines():
        status, name, architecture, value = line.split("\t", 3)
        if status.startswith("ii"):
            found.setdefault(name, {})[architecture] = value
    return found


def installed(package, field):
    """The field of the installed `package`, as dpkg names it (tar, musl-dev:armhf), or None. A
    name without its architecture means, as for dpkg, the one of this machine's architecture (that
    of dpkg itself) or of all, else any."""
    name, _, architecture = package.partition(":")
    values = listed(field).get(name, {})
    if architecture:
        return values.get(architecture)
    chosen = [*listed(field).get("dpkg", {}), "all", *values]
    return next((values[arch] for arch in chosen if arch in values), None)


if __name__ == "__main__":
    # A module: --help tells what it holds.
    argparse.ArgumentParser(description=__doc__).parse_args()
