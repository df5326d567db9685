#!/usr/bin/env python3
"""The names of a release's files, the one statement of them, which the scripts that make, check
and measure a release read. Beside the targets' archives and installers, whose names their builds
state in made.json, a release of VERSION holds its source archive, the record of its build and
the sums of them all. Each Linux target's build also makes a Debian package, named here as
Debian names packages, after the target's Debian architecture.

Usage: python3 -m release.file_names source VERSION | top VERSION | record VERSION | sums
       python3 -m release.file_names names VERSION
       python3 -m release.file_names deb VERSION ARCH
       python3 -m release.file_names strays DIR | remove DIR
  source, record, sums   print that file's name; VERSION may be a glob, such as '*'
  deb                    print the name of the Debian package of VERSION for ARCH
  top                    print the folder that the source archive unpacks into
  names                  print source, top, record and sums, in that order, one a line
  strays                 print each entry of DIR that is no release's, one a line
  remove                 remove from DIR every file that may be a release's, of any version
"""

import argparse
import fnmatch
import pathlib
import sys

SUMS = "SHA256SUMS"


def top(version):
    """The release's name: the folder that its source archive unpacks into, and the record's."""
    return f"allowance-{version}"


def source(version):
    return f"{top(version)}.tar.gz"


def record(version):
    return f"{top(version)}.spdx.json"


# The Debian revision of every package: the first packaging of each version.
DEBIAN_REVISION = "1"


def debian_version(version):
    return f"{version}-{DEBIAN_REVISION}"


def deb(version, arch):
    return f"allowance_{debian_version(version)}_{arch}.deb"


# What a release's file may be called, of any version and target: the source archive or a Linux
# target's, which its name only lengthens, the Windows target's zip and installer, a Debian
# package, the record, the sums.
PATTERNS = (source("*"), f"{top('*')}.zip", f"{top('*')}.msi", deb("*", "*"), record("*"), SUMS)


def is_release_file(name):
    return any(fnmatch.fnmatchcase(name, pattern) for pattern in PATTERNS)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("what",
                        choices=("source", "top", "record", "sums", "names", "deb", "strays",
                                 "remove"))
    parser.add_argument("argument", nargs="?", help="the VERSION, or the DIR")
    parser.add_argument("arch", nargs="?", help="deb's Debian architecture")
    options = parser.parse_args()
    if (options.arch is None) == (options.what == "deb"):
        parser.error("deb takes VERSION and ARCH, and only deb takes two arguments")
    if options.what == "deb":
        print(deb(options.argument, options.arch))
        return 0
    if (options.argument is None) != (options.what == "sums"):
        parser.error(f"{options.what} takes {'no' if options.what == 'sums' else 'one'} argument")
    if options.what in ("strays", "remove"):
        folder = pathlib.Path(options.argument)
        entries = sorted(folder.iterdir()) if folder.is_dir() else []
        for entry in entries:
            release = entry.is_file() and is_release_file(entry.name)
            if options.what == "strays" and not release:
                print(entry.name)
            elif options.what == "remove" and release:
                entry.unlink()
        return 0
    if options.what == "names":
        print(source(options.argument), top(options.argument), record(options.argument), SUMS,
              sep="\n")
    else:
        print({"source": source, "top": top, "record": record}[options.what](options.argument)
              if options.argument is not None else SUMS)
    return 0


if __name__ == "__main__":
    sys.exit(main())
