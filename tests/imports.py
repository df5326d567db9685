"""Fails when the Windows program can load a DLL beyond KERNEL32.dll and msvcrt.dll, which every
Windows from 7 on has: through its import table, through its delay-import table, or by name at run
time, through a function of the LoadLibrary family.

Reads the PE file with pefile (Debian: python3-pefile).
"""

import re
import sys

import pefile

SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll"}
LOADS_BY_NAME = re.compile(r"LoadLibrary\w*|LoadPackagedLibrary|LdrLoadDll")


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
    (program,) = sys.argv[1:]
    found = faults(pefile.PE(program))
    for fault in found:
        print(f"FAIL {program}: {fault}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
