"""Fails when the Windows program imports a DLL that a bare Windows x64 may not have."""

import re
import subprocess
import sys

# KERNEL32 and the C runtime, old (msvcrt) or universal (ucrtbase and its api-ms-win-crt sets).
SYSTEM_DLL = re.compile(r"kernel32\.dll|msvcrt\.dll|ucrtbase\.dll|api-ms-win-crt-[a-z0-9-]+\.dll",
                        re.IGNORECASE)


def main():
    objdump, program = sys.argv[1:]
    headers = subprocess.run([objdump, "-p", program], capture_output=True, text=True,
                             check=True).stdout
    dlls = re.findall(r"DLL Name: (\S+)", headers)
    print("imports:", " ".join(dlls))
    foreign = [dll for dll in dlls if not SYSTEM_DLL.fullmatch(dll)]
    if not dlls or foreign:
        print("not a system DLL:" if foreign else "no imports found", " ".join(foreign))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
