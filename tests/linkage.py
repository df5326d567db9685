"""Fails when the ELF program needs a shared library beyond the C library: it uses nothing of
libstdc++, libm or libgcc_s, and a program that loads them pays for it at every start. A static
program, as released, must need none at all, nor a loader."""

import argparse
import re
import subprocess
import sys

from tests.harness import summary


def read_elf(readelf, program, option):
    """What `readelf -W option` says of the program."""
    return subprocess.run([readelf, "-W", option, program], capture_output=True, text=True,
                          check=True).stdout


def link_faults(dynamic, segments, allowed):
    """(the libraries that an ELF program needs, what is wrong with its links), from readelf's -d
    and -l. `allowed` is the libraries it may need, or None for a static program, which may need
    none and no program interpreter."""
    permitted = allowed or set()
    needed = re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic)
    faults = [f"needs {library}, beyond {' '.join(sorted(permitted)) or 'nothing'}"
              for library in needed if library not in permitted]
    if allowed is None and re.search(r"^\s+INTERP\s", segments, re.MULTILINE):
        faults.append("names a program interpreter")
    return needed, faults


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--static", action="store_true", help="the program must need no library")
    parser.add_argument("--allow", nargs="*", default=[],
                        help="libraries that the build itself adds, such as a sanitizer's runtime")
    parser.add_argument("readelf")
    parser.add_argument("program")
    options = parser.parse_args()
    readelf, program = options.readelf, options.program
    allowed = None if options.static else {"libc.so.6", *options.allow}
    needed, faults = link_faults(read_elf(readelf, program, "-d"), read_elf(readelf, program, "-l"),
                                 allowed)
    print(f"{program} needs: {' '.join(needed) or 'nothing'}")
    for fault in faults:
        print(f"FAIL {program}: {fault}")
    return summary("linkage", 1, 1 if faults else 0)


if __name__ == "__main__":
    sys.exit(main())
