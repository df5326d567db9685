"""Fails when the Windows program can load a DLL beyond KERNEL32.dll and msvcrt.dll, which every
Windows from 7 on has: through its import table, through its delay-import table, or by name at run
time, through a function of the LoadLibrary family.

Reads the PE file itself: objdump does not list delay imports.
"""

import re
import struct
import sys

SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll"}
LOADS_BY_NAME = re.compile(r"LoadLibrary\w*|LoadPackagedLibrary|LdrLoadDll")
IMPORTS, DELAY_IMPORTS = 1, 13


class Image:
    """A PE32+ image, read by the addresses that its sections are loaded at."""

    def __init__(self, data):
        self.data = data
        header = struct.unpack_from("<I", data, 0x3C)[0]
        if data[header:header + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        sections, optional_size = struct.unpack_from("<H12xH", data, header + 6)
        optional = header + 24
        if struct.unpack_from("<H", data, optional)[0] != 0x20B:
            raise ValueError("not a PE32+ image")
        self.directory_count = struct.unpack_from("<I", data, optional + 108)[0]
        self.directories = optional + 112
        self.sections = [struct.unpack_from("<8xIIII", data, optional + optional_size + 40 * i)
                         for i in range(sections)]

    def directory(self, index):
        """(address, size) of a data directory; (0, 0) where the image has none."""
        if index >= self.directory_count:
            return 0, 0
        return struct.unpack_from("<II", self.data, self.directories + 8 * index)

    def offset(self, address):
        for size, start, raw_size, raw_start in self.sections:
            if start <= address < start + max(size, raw_size):
                return raw_start + address - start
        raise ValueError(f"address {address:#x} is in no section")

    def unpack(self, layout, address):
        return struct.unpack_from(layout, self.data, self.offset(address))

    def text(self, address):
        start = self.offset(address)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii", "replace")


def imports(image):
    """Yields (DLL, [function names]) for each entry of the import table."""
    address, size = image.directory(IMPORTS)
    if not address or not size:
        return
    while True:
        names, _, _, name, thunks = image.unpack("<IIIII", address)
        if not name:
            return
        functions = []
        thunk = names or thunks
        while entry := image.unpack("<Q", thunk)[0]:
            # The high bit marks an import by number, which has no name.
            if not entry >> 63:
                functions.append(image.text(entry + 2))
            thunk += 8
        yield image.text(name), functions
        address += 20


def delay_imports(image):
    """Yields the DLL of each entry of the delay-import table."""
    address, size = image.directory(DELAY_IMPORTS)
    if not address or not size:
        return
    while name := image.unpack("<4xI", address)[0]:
        yield image.text(name)
        address += 32


def faults(image):
    found = []
    dlls = list(imports(image))
    print("imports:", " ".join(dll for dll, _ in dlls))
    if not dlls:
        found.append("no import table found")
    for dll, functions in dlls:
        if dll.lower() not in SYSTEM_DLLS:
            found.append(f"imports {dll}, which is not a system DLL")
        loaders = [function for function in functions if LOADS_BY_NAME.fullmatch(function)]
        if loaders:
            found.append(f"imports {' '.join(loaders)} from {dll}, which load DLLs by name")
    for dll in delay_imports(image):
        found.append(f"delay-loads {dll}")
    return found


def main():
    (program,) = sys.argv[1:]
    with open(program, "rb") as file:
        found = faults(Image(file.read()))
    for fault in found:
        print(f"FAIL {program}: {fault}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
