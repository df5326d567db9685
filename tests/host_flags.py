"""Fails when a compile or link command of the build depends on the machine that runs it, as
-march=native does: the release's bytes would then depend on the builder's processor, and the
program might not start on the oldest processor that it is for. Reads the commands from the
build's Ninja file, where every flag of every command stands, whichever way it came in."""

import re
import sys

from harness import summary

HOST_DEPENDENT = re.compile(r"-m(?:arch|tune|cpu)=native\b")


def main():
    (build_file,) = sys.argv[1:]
    with open(build_file, encoding="utf-8") as commands:
        found = sorted({flag for line in commands for flag in HOST_DEPENDENT.findall(line)})
    for flag in found:
        print(f"FAIL {build_file}: a command of the build has {flag}")
    return summary("host_flags", 1, 1 if found else 0)


if __name__ == "__main__":
    sys.exit(main())
