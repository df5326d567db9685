"""Fails when the Windows program can load a DLL beyond KERNEL32.dll and msvcrt.dll, which every
Windows has: through its import table, through its delay-import table, or by name at run time,
through a function of the LoadLibrary family; and when it imports a function that
windows_imports.tsv does not list, or that the oldest Windows of the README's row lacks.

Reads the PE file with pefile (Debian: python3-pefile).
"""

import argparse
import pathlib
import re
import sys

from tests.harness import summary
from release.readmes import archive_rows

SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll"}
LOADS_BY_NAME = re.compile(r"LoadLibrary\w*|LoadPackagedLibrary|LdrLoadDll")
TABLE = pathlib.Path(__file__).with_name("windows_imports.tsv")

# Each Windows, oldest first: the version that a program's header names as the oldest it runs on,
# and the Id of its manifest's supportedOS entry (10 and 11 share one; XP has none).
WINDOWS_VERSIONS = {
    "XP": ((5, 2), None),
    "Vista": ((6, 0), "{e2011457-1546-43c5-a5fe-008deee3d3f0}"),
    "7": ((6, 1), "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"),
    "8": ((6, 2), "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"),
    "8.1": ((6, 3), "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"),
    "10": ((10, 0), "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"),
    "11": ((10, 0), "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"),
}
# How the documents name the range of Windows: "Windows 7 to 11".
WINDOWS_RANGE = re.compile(r"Windows (\S+) to (\S+?)\.?(?:\s|$)")


def windows_range(readme, platform):
    """The (oldest, newest) Windows that the README's row for the platform names, or None."""
    for _, target, used, _, _ in archive_rows(readme):
        if target == platform:
            found = WINDOWS_RANGE.findall(used)
            return found[0] if len(found) == 1 and found[0][0] in WINDOWS_VERSIONS else None
    return None


def allowed():
    """(DLL in lower case, function): its oldest Windows, for each row of the table."""
    rows = {}
    for line in TABLE.read_text().splitlines():
        if line and not line.startswith("#"):
            dll, function, oldest, _ = line.split("\t")
            rows[dll.lower(), function] = oldest
    return rows


def function_faults(image, oldest):
    table = allowed()
    found = []
    for dll in getattr(image, "DIRECTORY_ENTRY_IMPORT", []):
        name = dll.dll.decode()
        for function in dll.imports:
            function = function.name.decode() if function.name else f"#{function.ordinal}"
            since = table.get((name.lower(), function))
            if since is None:
                found.append(f"imports {function} from {name}, which {TABLE.name} does not "
                             "list: add it with the oldest Windows that has it, and the source")
            elif WINDOWS_VERSIONS[since][0] > WINDOWS_VERSIONS[oldest][0]:
                found.append(f"imports {function} from {name}, which Windows {oldest} lacks: it "
                             f"came with Windows {since}")
    return found


def faults(image):
    found = []
    dlls = getattr(image, "DIRECTORY_ENTRY_IMPORT", [])
    print("imports:", " ".join(dll.dll.decode() for dll in dlls))
    if not dlls:
        found.append("no import table found")
    for dll in dlls:
        name = dll.dll.decode()
        if name.lower() not in SYSTEM_DLLS:
            found.append(f"imports {name}, which is not a system DLL")
        # An import by number has no name.
        loaders = [function.name.decode() for function in dll.imports
                   if function.name and LOADS_BY_NAME.fullmatch(function.name.decode())]
        if loaders:
            found.append(f"imports {' '.join(loaders)} from {name}, which load DLLs by name")
    for dll in getattr(image, "DIRECTORY_ENTRY_DELAY_IMPORT", []):
        found.append(f"delay-loads {dll.dll.decode()}")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--readme", required=True, help="the README, whose table of archives names "
                        "the range of Windows")
    parser.add_argument("--platform", required=True, help="the release target")
    parser.add_argument("program")
    options = parser.parse_args()
    # Debian's module, imported after --help, which any Python answers.
    import pefile
    image = pefile.PE(options.program)
    found = faults(image)
    promised = windows_range(options.readme, options.platform)
    if promised is None:
        found.append(f"the README's row for {options.platform} names no one range of Windows")
    else:
        found += function_faults(image, promised[0])
    for fault in found:
        print(f"FAIL {options.program}: {fault}")
    return summary("imports", 1, 1 if found else 0)


if __name__ == "__main__":
    sys.exit(main())
