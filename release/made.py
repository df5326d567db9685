#!/usr/bin/env python3
"""What a release build made, as the build states it at configure time in made.json in its
folder: the target and version, who makes the release (maintainer, as "Name <address>", and
publisher, the name alone), each file that it makes for a release (path, format and the
packers that pack it), the tools that made the bytes, named by their cache variables, and the
target's facts from its toolchain file. The scripts that release, check and measure a build read
it here rather than work any of it out again.

Usage: python3 -m release.made [--check] BUILD...
  prints the path of each file that the builds make for a release, one a line, for the shell
  scripts; with --check, first fails unless each build made exactly those files, in its folder
"""

import argparse
import json
import pathlib
import sys

from release import file_names


def read(build):
    """The facts that the build in the folder `build` states of what it makes."""
    path = pathlib.Path(build) / "made.json"
    if not path.is_file():
        raise SystemExit(f"made.py: {path} is not there: configure a release target's preset")
    return json.loads(path.read_text(encoding="utf-8"))


def tools(made, made_file=None):
    """The programs that made the bytes of the build's files, or of the one file `made_file` of
    them: their packers, and then the build's own tools that its cache found."""
    packers = [packer for each in made["files"] if made_file in (None, each)
               for packer in each["packers"]]
    return list(dict.fromkeys(packers + [value for value in made["tools"].values()
                                         if value and not value.endswith("NOTFOUND")]))


def check(build, made):
    """Fails unless the build in the folder `build` made exactly the files that it states, there:
    no archive of an earlier build may pass for this one's."""
    folder = pathlib.Path(build).resolve()
    stated = [pathlib.Path(made_file["path"]) for made_file in made["files"]]
    for path in stated:
        if path.resolve().parent != folder:
            raise SystemExit(f"release.sh: the {made['target']} build states {path}, which is not "
                             f"in {build}")
    found = sorted(entry.name for entry in folder.iterdir()
                   if entry.is_file() and file_names.is_release_file(entry.name))
    names = sorted(path.name for path in stated)
    if found != names:
        raise SystemExit(f"release.sh: the {made['target']} build made "
                         f"{' '.join(found) or 'nothing'}, not its {' '.join(names)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check", action="store_true",
                        help="fail unless each build made exactly the files that it states")
    parser.add_argument("builds", nargs="+", metavar="BUILD")
    options = parser.parse_args()
    for build in options.builds:
        made = read(build)
        if options.check:
            check(build, made)
        print("\n".join(made_file["path"] for made_file in made["files"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
