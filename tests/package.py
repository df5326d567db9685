"""Checks a distribution archive as a user gets it: its whole name and layout, the owner, mode and date of
every entry, that unpacking it into an existing tree leaves the tree's folders as they were, the
README's text, the program's machine, weight, C library, linking, stripping and Windows resources,
and the whole dialogue table against the program inside."""

import calendar
import os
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
from linkage import link_faults, read_elf

# Each kind of archive: its program, its README and any other file, inside the top folder.
LINUX = ("bin/allowance", "share/doc/allowance/README", {"share/man/man1/allowance.1"})
WINDOWS = ("allowance.exe", "README.txt", set())

# Windows 7, 8, 8.1, and 10 and 11, which share one.
SUPPORTED_OS = {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}


# The folders of a tree that the README's install command unpacks a Linux archive into.
INSTALL_FOLDERS = ["bin", "share", "share/doc", "share/man", "share/man/man1"]

# The words that a target's preset states its machine in, as <elf.h> and <winnt.h> name them.
ELF_CLASSES = {"ELFCLASS32": 1, "ELFCLASS64": 2}
ELF_BYTE_ORDERS = {"ELFDATA2LSB": 1, "ELFDATA2MSB": 2}
ELF_MACHINES = {"EM_386": 3, "EM_MIPS": 8, "EM_PPC": 20, "EM_PPC64": 21, "EM_S390": 22,
                "EM_ARM": 40, "EM_X86_64": 62, "EM_AARCH64": 183, "EM_RISCV": 243,
                "EM_LOONGARCH": 258}
PE_MACHINES = {"IMAGE_FILE_MACHINE_I386": 0x14C, "IMAGE_FILE_MACHINE_AMD64": 0x8664,
               "IMAGE_FILE_MACHINE_ARM64": 0xAA64}
PE32_PLUS = 0x20B

MANIFEST = "{urn:schemas-microsoft-com:asm.v1}assembly"
EXECUTION_LEVEL = ("{urn:schemas-microsoft-com:asm.v3}trustInfo/{urn:schemas-microsoft-com:asm.v3}"
                   "security/{urn:schemas-microsoft-com:asm.v3}requestedPrivileges/"
                   "{urn:schemas-microsoft-com:asm.v3}requestedExecutionLevel")
SUPPORTED_OS_PATH = ("{urn:schemas-microsoft-com:compatibility.v1}compatibility/"
                     "{urn:schemas-microsoft-com:compatibility.v1}application/"
                     "{urn:schemas-microsoft-com:compatibility.v1}supportedOS")


def machine_faults(image, machine):
    """The program's header against the machine that its target states: "ELFCLASS64 ELFDATA2MSB
    EM_S390", or "PE32+ IMAGE_FILE_MACHINE_AMD64"."""
    words = machine.split()
    if image[:4] == b"\x7fELF":
        if len(words) != 3 or words[0] not in ELF_CLASSES or words[1] not in ELF_BYTE_ORDERS \
                or words[2] not in ELF_MACHINES:
            return [f"the program is an ELF file, and the target states {machine!r}"]
        order = "<" if image[5] == 1 else ">"
        found = (image[4], image[5], struct.unpack_from(order + "H", image, 18)[0])
        wanted = (ELF_CLASSES[words[0]], ELF_BYTE_ORDERS[words[1]], ELF_MACHINES[words[2]])
    elif image[:2] == b"MZ":
        if len(words) != 2 or words[0] != "PE32+" or words[1] not in PE_MACHINES:
            return [f"the program is a PE file, and the target states {machine!r}"]
        header = struct.unpack_from("<I", image, 0x3C)[0]
        found = (image[header:header + 4], struct.unpack_from("<H", image, header + 24)[0],
                 struct.unpack_from("<H", image, header + 4)[0])
        wanted = (b"PE\0\0", PE32_PLUS, PE_MACHINES[words[1]])
    else:
        return ["the program is neither an ELF nor a PE file"]
    if found != wanted:
        return [f"the program's header says (class or format, byte order or optional header, "
                f"machine) {found}, not {wanted}: it is not built for {machine}"]
    return []


def entries(archive):
    """Yields (name, is folder, mode, owner, date) for each entry; owner is None where the format
    keeps none, and date is in seconds since 1970."""
    if archive.suffix == ".zip":
        with zipfile.ZipFile(archive) as zipped:
            for info in zipped.infolist():
                # Only a zip made on Unix records modes.
                mode = (info.external_attr >> 16) & 0o7777 if info.create_system == 3 else None
                # The archive writer makes a zip's local times in UTC.
                yield (info.filename.rstrip("/"), info.is_dir(), mode, None,
                       calendar.timegm(info.date_time + (0, 0, 0)))
        return
    with tarfile.open(archive) as tarred:
        for member in tarred.getmembers():
            yield (member.name, member.isdir(), member.mode,
                   (member.uid, member.gid, member.uname, member.gname), member.mtime)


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
    for name, is_folder, mode, owner, _ in entries(archive):
        if name != top and not name.startswith(top + "/"):
            faults.append(f"{name} is outside {top}/")
            continue
        if is_folder:
            # Unpacked over an existing folder, a folder's entry would reset its owner and mode.
            faults.append(f"{name} is a folder's entry: the archive should hold files only")
            continue
        inner = name[len(top) + 1:]
        files.add(inner)
        wanted = 0o755 if inner == program else 0o644
        if mode != wanted:
            faults.append(f"{name} has mode {mode if mode is None else oct(mode)}, not {oct(wanted)}")
        if owner is not None and owner != (0, 0, "", ""):
            faults.append(f"{name} is owned by {owner}, not by 0/0 without names")
    if files != expected_files:
        faults.append(f"holds {sorted(files)}, not {sorted(expected_files)}")
    return faults


def date_faults(archive, epoch):
    faults = []
    for name, _, _, _, date in entries(archive):
        # A zip keeps even seconds only.
        if abs(date - epoch) > (1 if archive.suffix == ".zip" else 0):
            faults.append(f"{name} is dated {date}, not {epoch}")
    return faults


def source_epoch(source):
    """The date the archive's entries should carry: SOURCE_DATE_EPOCH, or the last commit's time."""
    if "SOURCE_DATE_EPOCH" in os.environ:
        return int(os.environ["SOURCE_DATE_EPOCH"])
    return int(subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"],
                              capture_output=True, text=True, check=True).stdout)


def readme_faults(readme, windows, manual):
    """The README must be the manual as plain text: its sections, and no control character but the
    line ends."""
    text = readme.read_bytes()
    lines = text.count(b"\n")
    ends = text.count(b"\r\n") if windows else lines - text.count(b"\r")
    faults = []
    if not lines or ends != lines:
        faults.append(f"{readme.name} does not end every line with {'CR LF' if windows else 'LF alone'}")
    controls = sorted(set(re.findall(rb"[\x00-\x09\x0b\x0c\x0e-\x1f\x7f]", text)))
    if controls:
        faults.append(f"{readme.name} holds control characters {b''.join(controls)!r}")
    headings = set(text.decode("ascii", "replace").splitlines())
    for section in re.findall(r"^\.Sh (.+)$", manual.read_text(), re.MULTILINE):
        if section not in headings:
            faults.append(f"{readme.name} has no section {section}")
    return faults


def install_faults(archive):
    """Unpacks a Linux archive as the README says into a tree whose folders are 2775 and, where
    this runs as root, of another group, as /usr/local often is; they must stay so."""
    faults = []
    with tempfile.TemporaryDirectory() as prefix:
        for folder in INSTALL_FOLDERS:
            path = os.path.join(prefix, folder)
            os.mkdir(path)
            if os.geteuid() == 0:
                # Debian's group staff, which may install into /usr/local.
                os.chown(path, -1, 50)
            os.chmod(path, 0o2775)

        def owners_and_modes():
            found = {}
            for folder in ["."] + INSTALL_FOLDERS:
                info = os.stat(os.path.join(prefix, folder))
                found[folder] = (info.st_uid, info.st_gid, oct(info.st_mode & 0o7777))
            return found

        before = owners_and_modes()
        subprocess.run(["tar", "-xzf", archive, "--strip-components=1", "-C", prefix], check=True)
        after = owners_and_modes()
        for folder in before:
            if after[folder] != before[folder]:
                faults.append(f"unpacking into a tree changed {folder} from (owner, group, mode) "
                              f"{before[folder]} to {after[folder]}")
        for program in ["bin/allowance", "share/man/man1/allowance.1"]:
            if not os.path.isfile(os.path.join(prefix, program)):
                faults.append(f"unpacking into a tree installed no {program}")
    return faults


def elf_faults(readelf, program):
    def read(option):
        return read_elf(readelf, program, option)

    faults = []
    if re.search(r"\]\s+\.symtab\s", read("-S")):
        faults.append("the program is not stripped: it has a symbol table")
    segments, dynamic = read("-l"), read("-d")
    if "Elf file type is DYN" not in segments:
        faults.append("the program is not position-independent")
    # glibc's start files carry this note, musl's do not.
    if "NT_GNU_ABI_TAG" in read("-n"):
        faults.append("the program carries glibc's ABI note (NT_GNU_ABI_TAG): it is linked against "
                      "glibc, not musl")
    faults += ["the program " + fault for fault in link_faults(dynamic, segments, None)[1]]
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

    (_, fixed, infos), _ = version_info(resource(16))
    parts = [int(part) for part in version.split(".")] + [0, 0, 0]
    wanted = (0xFEEF04BD, parts[0] << 16 | parts[1], parts[2] << 16 | parts[3])
    if len(fixed) < 16 or struct.unpack_from("<I4xII", fixed) != wanted:
        faults.append("the fixed file version is not " + ".".join(map(str, parts[:4])))
    # One string table, whose language and code page are the one that Translation names: Windows
    # looks up the strings by that pair.
    tables = [table for name, _, children in infos if name == "StringFileInfo"
              for table in children]
    translations = [value for name, _, children in infos if name == "VarFileInfo"
                    for key, value, _ in children if key == "Translation"]
    if len(tables) != 1 or len(translations) != 1 or len(translations[0]) != 4:
        faults.append(f"{len(tables)} string tables and {len(translations)} Translation entries, "
                      "not one each")
        return faults
    language, code_page = struct.unpack("<HH", translations[0])
    if tables[0][0].upper() != f"{language:04X}{code_page:04X}":
        faults.append(f"the string table is {tables[0][0]}, while Translation names "
                      f"{language:04X}{code_page:04X}")
    strings = {key: value for key, value, _ in tables[0][2]}
    for key, value in [("FileVersion", version), ("ProductVersion", version),
                       ("ProductName", "allowance"), ("OriginalFilename", "allowance.exe")]:
        if strings.get(key) != value:
            faults.append(f"{key} is {strings.get(key)!r}, not {value!r}")
    if not strings.get("FileDescription"):
        faults.append("there is no FileDescription")

    # By their full names, namespaces included: Windows ignores an element of another namespace.
    manifest = ElementTree.fromstring(resource(24))
    if manifest.tag != MANIFEST:
        faults.append(f"the manifest's root is {manifest.tag}, not {MANIFEST}")
    levels = [node.get("level") for node in manifest.findall(EXECUTION_LEVEL)]
    if levels != ["asInvoker"]:
        faults.append(f"the manifest asks for execution levels {levels}, not asInvoker")
    supported = {node.get("Id") for node in manifest.findall(SUPPORTED_OS_PATH)}
    if supported != SUPPORTED_OS:
        faults.append(f"the manifest supports {sorted(supported)}, not Windows 7 to 11")
    return faults


def main():
    parser = arguments(__doc__, program=False)
    parser.add_argument("--epoch", type=int, help="the date that every entry must carry "
                        "(default: SOURCE_DATE_EPOCH, or the time of the last commit of --source)")
    parser.add_argument("--dates-only", action="store_true", help="check only the entries' dates")
    parser.add_argument("--source", help="the source tree")
    parser.add_argument("--version", help="the version the archive's name has")
    parser.add_argument("--platform", help="the release target, the last part of the archive's name")
    parser.add_argument("--machine", help="the machine the program is for, as its target states it")
    parser.add_argument("--max-bytes", type=int, help="the most that the program may weigh")
    parser.add_argument("--manual", type=pathlib.Path, help="the manual page whose text the README is")
    parser.add_argument("--reference",
                        help="a program that reads with scanf(\"%%d\"), for the dialogue table")
    parser.add_argument("--readelf",
                        help="check the ELF program's linking and stripping with this readelf")
    parser.add_argument("--wrestool", help="check the .exe's resources with this wrestool")
    parser.add_argument("archive", type=pathlib.Path)
    parser.add_argument("emulator", nargs="*", help="runs the program, where it is foreign")
    options = parser.parse_args()
    needed = (options.version, options.platform, options.machine, options.max_bytes,
              options.manual, options.reference)
    if not options.dates_only and None in needed:
        parser.error("--version, --platform, --machine, --max-bytes, --manual and --reference are "
                     "needed but with --dates-only")
    if options.epoch is None and "SOURCE_DATE_EPOCH" not in os.environ and not options.source:
        parser.error("--source is needed without --epoch or SOURCE_DATE_EPOCH")

    archive = options.archive
    epoch = options.epoch if options.epoch is not None else source_epoch(options.source)
    if options.dates_only:
        faults = date_faults(archive, epoch)
        for fault in faults:
            print(f"FAIL {archive.name}: {fault}")
        return summary("package dates", 1, 1 if faults else 0)

    # The kind of archive follows from the machine that the target states.
    windows = options.machine.startswith("PE")
    program_name, readme_name, others = WINDOWS if windows else LINUX
    top = f"allowance-{options.version}-{options.platform}"
    wanted_name = top + (".zip" if windows else ".tar.gz")
    if archive.name != wanted_name:
        print(f"FAIL {archive.name}: the archive should be named {wanted_name}")
        return summary("package", len(dialogue.CASES) + 1, len(dialogue.CASES) + 1)
    faults = layout_faults(archive, top, program_name, {program_name, readme_name} | others)
    faults += date_faults(archive, epoch)
    if not windows:
        faults += install_faults(archive)
    failed_dialogues = 0
    if not faults:
        with tempfile.TemporaryDirectory() as scratch:
            unpack(archive, scratch)
            inside = pathlib.Path(scratch) / top
            program = inside / program_name
            faults += machine_faults(program.read_bytes(), options.machine)
            size = program.stat().st_size
            if size > options.max_bytes:
                faults.append(f"the program weighs {size} bytes, more than {options.max_bytes}")
            faults += readme_faults(inside / readme_name, windows, options.manual)
            if options.readelf:
                faults += elf_faults(options.readelf, program)
            if options.wrestool:
                faults += pe_faults(program, options.wrestool, options.version)
            failed_dialogues = dialogue.check(options.emulator + [str(program)], windows,
                                              options.reference)
    for fault in faults:
        print(f"FAIL {archive.name}: {fault}")
    return summary("package", len(dialogue.CASES) + 1,
                   failed_dialogues + (1 if faults else 0))


if __name__ == "__main__":
    sys.exit(main())
