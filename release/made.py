#!/usr/bin/env python3
"""What a release build made, as the build states it at configure time in made.json in its
folder: the target and version, who makes the release (maintainer, as "Name <address>", and
publisher, the name alone), each file that it makes for a release (path, format and the
packers that pack it), the tools that made the bytes, named by their cache variables, and the
target's facts from its toolchain file. The scripts that release, check and measure a build read
it here rather than work any of it out again.

Usage: release/made.py BUILD files | tools | version | target | maintainer | publisher
       release/made.py BUILD fact NAME
  files     print the path of each file that the build makes for a release, one a line
  tools     print each tool that made the bytes, one a line: the packers, then the build's own
  fact      print the target's fact NAME, such as debian_arch
"""

import argparse
import json
import pathlib
import sys


def read(build):
    """The facts that the build in the folder `build` states of what it makes."""
    path = pathlib.Path(build) / "made.json"
    if not path.is_file():
        raise SystemExit(f"made.py: {path} is not there: configure a release target's preset")
    return json.loads(path.read_text(encoding="utf-8"))


def tools(made, name=None):
    """The programs that made the bytes of the build's files, or of its file of that name alone:
    their packers, and then the build's own tools that its cache found."""
    packers = [packer for made_file in made["files"] for packer in made_file["packers"]
               if name in (None, pathlib.Path(made_file["path"]).name)]
    return list(dict.fromkeys(packers + [value for value in made["tools"].values()
                                         if value and not value.endswith("NOTFOUND")]))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("what", choices=("files", "tools", "version", "target", "maintainer", "publisher",
                                           "fact"))
    parser.add_argument("name", nargs="?")
    options = parser.parse_args()
    made = read(options.build)
    if (options.name is None) == (options.what == "fact"):
        parser.error("fact takes a NAME, and only fact does")
    if options.what == "files":
        print("\n".join(made_file["path"] for made_file in made["files"]))
    elif options.what == "tools":
        print("\n".join(tools(made)))
    elif options.what == "fact":
        value = made["facts"].get(options.name)
        if value is None:
            parser.error(f"the build states no fact {options.name}")
        print(" ".join(value) if isinstance(value, list) else value)
    else:
        print(made[options.what])
    return 0


if __name__ == "__main__":
    sys.exit(main())
