"""Fails when the ELF program needs a shared library beyond the C library: it uses nothing of
libstdc++, libm or libgcc_s, and a program that loads them pays for it at every start. A static
program, as released, must need none at all, nor a loader."""

import argparse
import re
import subprocess
import sys

from harness import summary


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--static", action="store_true", help="the program must need no library")
    parser.add_argument("--allow", nargs="*", default=[],
                        help="libraries that the build itself adds, such as a sanitizer's runtime")
    parser.add_argument("readelf")
    parser.add_argument("program")
    options = parser.parse_args()
    readelf, program, static = options.readelf, options.program, options.static
    dynamic = subprocess.run([readelf, "-W", "-d", program], capture_output=True, text=True,
                             check=True).stdout
    segments = subprocess.run([readelf, "-W", "-l", program], capture_output=True, text=True,
                              check=True).stdout
    needed = re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic)
    allowed = set() if static else {"libc.so.6", *options.allow}
    faults = [f"needs {library}, beyond {' '.join(sorted(allowed)) or 'nothing'}"
              for library in needed if library not in allowed]
    if static and re.search(r"^\s+INTERP\s", segments, re.MULTILINE):
        faults.append("names a program interpreter")
    print(f"{program} needs: {' '.join(needed) or 'nothing'}")
    for fault in faults:
        print(f"FAIL {program}: {fault}")
    return summary("linkage", 1, 1 if faults else 0)


if __name__ == "__main__":
    sys.exit(main())
