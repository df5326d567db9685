"""Which Debian package holds a file, for the record of a release and the checks of it."""

import argparse
import re
import subprocess


def debian_holders(path):
    """The Debian packages that hold a file, as dpkg names them (musl-dev:armhf), or none. dpkg
    may know a file of /usr/bin by its path from before /bin moved into /usr/bin."""
    for candidate in dict.fromkeys([path, re.sub(r"^/usr(?=/s?bin/)", "", path)]):
        said = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True,
                              check=False)
        if said.returncode == 0:
            return said.stdout.splitlines()[0].split(": ")[0].split(", ")
    return []


if __name__ == "__main__":
    # A module: --help tells what it holds.
    argparse.ArgumentParser(description=__doc__).parse_args()
