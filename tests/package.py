"""Checks a distribution archive as a user gets it: its name and layout, the owner and mode of
every entry, the README's line ends, the program's linking, stripping and Windows resources, and
the whole dialogue table against the program inside."""

import pathlib
import re
import struct
import subprocess
import sys
import tarfile
import tempfile
import xml.etree.ElementTree as ElementTree
import zipfile

import dialogue
from harness import arguments, summary

# Each kind of archive: its program, its README and any other file, inside the top folder.
LINUX = ("bin/allowance", "share/doc/allowance/README", {"share/man/man1/allowance.1"})
WINDOWS = ("allowance.exe", "README.txt", set())

# Windows 7, 8, 8.1, and 10 and 11, which share one.
SUPPORTED_OS = {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}


def entries(archive):
    """Yields (name, is folder, mode, owner) for each entry; owner is None where the format keeps
    none."""
    if archive.suffix == ".zip":
        with zipfile.ZipFile(archive) as zipped:
            for info in zipped.infolist():
                # Only a zip made on Unix records modes.
                mode = (info.external_attr >> 16) & 0o7777 if info.create_system == 3 else None
                yield info.filename.rstrip("/"), info.is_dir(), mode, None
        return
    with tarfile.open(archive) as tarred:
        for member in tarred.getmembers():
            yield (member.name, member.isdir(), member.mode,
                   (member.uid, member.gid, member.uname, member.gname))


def unpack(archive, into):
    if archive.suffix == ".zip":
        with zipfile.ZipFile(archive) as zipped:
            zipped.extractall(into)
        return
    with tarfile.open(archive) as tarred:
        # The data filter refuses links and paths that leave `into`, where Python has it.
        tarred.extractall(into, **({"filter": "data"} if hasattr(tarfile, "data_filter") else {}))


def layout_faults(archive, top, program, expected_files):
    faults = []
    files = set()
    for name, is_folder, mode, owner in entries(archive):
        if name != top and not name.startswith(top + "/"):
            faults.append(f"{name} is outside {top}/")
            continue
        inner = name[len(top) + 1:]
        if not is_folder:
            files.add(inner)
        wanted = 0o755 if is_folder or inner == program else 0o644
        if mode != wanted:
            faults.append(f"{name} has mode {mode if mode is None else oct(mode)}, not {oct(wanted)}")
        if owner is not None and owner != (0, 0, "", ""):
            faults.append(f"{name} is owned by {owner}, not by 0/0 without names")
    if files != expected_files:
        faults.append(f"holds {sorted(files)}, not {sorted(expected_files)}")
    return faults


def readme_faults(readme, crlf):
    text = readme.read_bytes()
    lines = text.count(b"\n")
    ends = text.count(b"\r\n") if crlf else lines - text.count(b"\r")
    if not lines or ends != lines:
        return [f"{readme.name} does not end every line with {'CR LF' if crlf else 'LF alone'}"]
    return []


def elf_faults(readelf, program):
    def read(option):
        return subprocess.run([readelf, "-W", option, program], capture_output=True, text=True,
                              check=True).stdout

    faults = []
    if re.search(r"\]\s+\.symtab\s", read("-S")):
        faults.append("the program is not stripped: it has a symbol table")
    segments, dynamic = read("-l"), read("-d")
    if "Elf file type is DYN" not in segments:
        faults.append("the program is not position-independent")
    if re.search(r"^\s+INTERP\s", segments, re.MULTILINE):
        faults.append("the program names a program interpreter")
    if "(NEEDED)" in dynamic:
        faults.append("the program needs shared libraries: " +
                      " ".join(re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic)))
    return faults


def version_info(data, offset=0):
    """Parses one node of a VERSIONINFO resource into (key, value, children) and returns it with
    the offset of the next node. Text values are decoded; binary ones are kept as bytes."""
    def aligned(position):
        return (position + 3) & ~3

    length, value_length, is_text = struct.unpack_from("<HHH", data, offset)
    key_end = offset + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[offset + 6:key_end].decode("utf-16-le")
    start = aligned(key_end + 2)
    # A text value's length counts UTF-16 units, a binary value's bytes.
    end = start + (value_length * 2 if is_text else value_length)
    value = data[start:end].decode("utf-16-le").rstrip("\0") if is_text else data[start:end]
    position, children = aligned(end), []
    while position < offset + length:
        child, position = version_info(data, position)
        children.append(child)
    return (key, value, children), aligned(offset + length)


def pe_faults(program, wrestool, version):
    faults = []
    image = program.read_bytes()
    header = struct.unpack_from("<I", image, 0x3C)[0]
    timestamp, symbols_at, symbols = struct.unpack_from("<III", image, header + 8)
    if symbols_at or symbols:
        faults.append("the program is not stripped: it has a COFF symbol table")
    if timestamp:
        faults.append(f"the program's header carries a link time, {timestamp}")

    def resource(kind):
        return subprocess.run([wrestool, "-x", "--raw", f"--type={kind}", program],
                              capture_output=True, check=True).stdout

    (_, fixed, tables), _ = version_info(resource(16))
    parts = [int(part) for part in version.split(".")] + [0, 0, 0]
    wanted = (0xFEEF04BD, parts[0] << 16 | parts[1], parts[2] << 16 | parts[3])
    if len(fixed) < 16 or struct.unpack_from("<I4xII", fixed) != wanted:
        faults.append("the fixed file version is not " + ".".join(map(str, parts[:4])))
    strings = {key: value for name, _, table in tables if name == "StringFileInfo"
               for _, _, pairs in table for key, value, _ in pairs}
    for key, value in [("FileVersion", version), ("ProductVersion", version),
                       ("ProductName", "allowance"), ("OriginalFilename", "allowance.exe")]:
        if strings.get(key) != value:
            faults.append(f"{key} is {strings.get(key)!r}, not {value!r}")
    if not strings.get("FileDescription"):
        faults.append("there is no FileDescription")

    manifest = ElementTree.fromstring(resource(24))
    levels = [node.get("level") for node in manifest.iter()
              if node.tag.endswith("}requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        faults.append(f"the manifest asks for execution levels {levels}, not asInvoker")
    supported = {node.get("Id") for node in manifest.iter() if node.tag.endswith("}supportedOS")}
    if supported != SUPPORTED_OS:
        faults.append(f"the manifest supports {sorted(supported)}, not Windows 7 to 11")
    return faults


def main():
    parser = arguments(__doc__, program=False)
    parser.add_argument("--version", required=True, help="the version the archive's name has")
    parser.add_argument("--readelf",
                        help="check the ELF program's linking and stripping with this readelf")
    parser.add_argument("--wrestool", help="check the .exe's resources with this wrestool")
    parser.add_argument("archive", type=pathlib.Path)
    parser.add_argument("emulator", nargs="*", help="runs the program, where it is foreign")
    options = parser.parse_args()

    archive = options.archive
    top = archive.name.removesuffix(".zip").removesuffix(".tar.gz")
    windows = archive.suffix == ".zip"
    program_name, readme_name, others = WINDOWS if windows else LINUX
    faults = []
    if not top.startswith(f"allowance-{options.version}-"):
        faults.append(f"{archive.name} does not name allowance {options.version}")
    faults += layout_faults(archive, top, program_name, {program_name, readme_name} | others)
    failed_dialogues = 0
    if not faults:
        with tempfile.TemporaryDirectory() as scratch:
            unpack(archive, scratch)
            inside = pathlib.Path(scratch) / top
            program = inside / program_name
            faults += readme_faults(inside / readme_name, windows)
            if options.readelf:
                faults += elf_faults(options.readelf, program)
            if options.wrestool:
                faults += pe_faults(program, options.wrestool, options.version)
            failed_dialogues = dialogue.check(options.emulator + [str(program)], options.crlf)
    for fault in faults:
        print(f"FAIL {archive.name}: {fault}")
    return summary("package", len(dialogue.CASES) + 1,
                   failed_dialogues + (1 if faults else 0))


if __name__ == "__main__":
    sys.exit(main())
