"""Checks a distribution archive as a user gets it: its whole name, against the README's table of
archives, and its layout; the owner, mode and date of every entry; that the README's install
command puts it into an existing tree whose folders stay as they were, and its uninstall command
takes it out; the README's text; the program's machine, weight, C library, linking, stripping and
Windows header and resources; and the whole dialogue table against the program inside.

The ELF and PE files are read with pyelftools and pefile (Debian: python3-pyelftools,
python3-pefile)."""

import calendar
import os
import pathlib
import re
import shlex
import subprocess
import sys
import tarfile
import tempfile
import time
import xml.etree.ElementTree as ElementTree
import zipfile

import pefile
from elftools.elf.elffile import ELFFile

import dialogue
from harness import arguments, summary
from linkage import link_faults, read_elf
from targets import archive_rows

# Each kind of archive: its program, its README and any other file, inside the top folder.
LINUX = ("bin/allowance", "share/doc/allowance/README", {"share/man/man1/allowance.1"})
WINDOWS = ("allowance.exe", "README.txt", set())

# Windows 7, 8, 8.1, and 10 and 11, which share one.
SUPPORTED_OS = {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}


# The folders of a tree that the README's install command unpacks a Linux archive into.
INSTALL_FOLDERS = ["bin", "share", "share/doc", "share/man", "share/man/man1"]
# What the README's commands name: the archive, and the prefix they install into.
README_ARCHIVE = "allowance-VERSION-linux-x86_64.tar.gz"
README_PREFIX = "/usr/local"

ASM_V1, ASM_V3 = "{urn:schemas-microsoft-com:asm.v1}", "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
EXECUTION_LEVEL = (f"{ASM_V3}trustInfo/{ASM_V3}security/{ASM_V3}requestedPrivileges/"
                   f"{ASM_V3}requestedExecutionLevel")
SUPPORTED_OS_PATH = f"{COMPATIBILITY}compatibility/{COMPATIBILITY}application/{COMPATIBILITY}supportedOS"
# Windows starts a program that asks for UI access only when it is signed and in a protected
# folder: ours asks for the user's own rights and nothing more.
EXECUTION_ATTRIBUTES = {"level": "asInvoker", "uiAccess": "false"}


def machine_faults(program, machine):
    """The program's header against the machine that its target states: "ELFCLASS64 ELFDATA2MSB
    EM_S390", or "PE32+ IMAGE_FILE_MACHINE_AMD64"."""
    with open(program, "rb") as image:
        magic = image.read(4)
        image.seek(0)
        if magic == b"\x7fELF":
            header = ELFFile(image).header
            found = (header.e_ident.EI_CLASS, header.e_ident.EI_DATA, header.e_machine)
        elif magic[:2] == b"MZ":
            header = pefile.PE(data=image.read(), fast_load=True)
            magic = header.OPTIONAL_HEADER.Magic
            found = ({pefile.OPTIONAL_HEADER_MAGIC_PE: "PE32",
                      pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS: "PE32+"}.get(magic, hex(magic)),
                     pefile.MACHINE_TYPE.get(header.FILE_HEADER.Machine))
        else:
            return ["the program is neither an ELF nor a PE file"]
    if found != tuple(machine.split()):
        return [f"the program's header says {' '.join(map(str, found))}: it is not built for "
                f"{machine}"]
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
    """The date the archive's entries should carry, by the one rule that the archive writer follows."""
    return int(subprocess.run([os.path.join(source, "scripts", "source_date_epoch.sh")],
                              capture_output=True, text=True, check=True).stdout)


def manual_date(epoch):
    """The date as a manual page's footer shows it: March 1, 2027."""
    when = time.gmtime(epoch)
    return f"{time.strftime('%B', when)} {when.tm_mday}, {when.tm_year}"


def readme_faults(readme, windows, expected, version, epoch):
    """A README is ASCII, with the platform's line ends and no other control character. Windows's
    is the README.txt that the build wrote; Linux's is the manual page as text: its sections, and
    its footer with the version and the sources' date."""
    text = readme.read_bytes()
    lines = text.count(b"\n")
    ends = text.count(b"\r\n") if windows else lines - text.count(b"\r")
    faults = []
    if not lines or ends != lines:
        faults.append(f"{readme.name} does not end every line with {'CR LF' if windows else 'LF alone'}")
    if not text.isascii():
        faults.append(f"{readme.name} holds bytes that are not ASCII, such as "
                      f"{bytes(sorted(set(byte for byte in text if byte > 127))[:4])!r}")
    controls = sorted(set(re.findall(rb"[\x00-\x09\x0b\x0c\x0e-\x1f\x7f]", text)))
    if controls:
        faults.append(f"{readme.name} holds control characters {b''.join(controls)!r}")
    shown = text.decode("ascii", "replace").splitlines()
    if windows:
        if text != expected.read_bytes():
            faults.append(f"{readme.name} is not the {expected} that the build wrote")
        if not shown or not shown[0].startswith(f"allowance {version} "):
            faults.append(f"{readme.name} does not begin with allowance {version}")
        return faults
    for section in re.findall(r"^\.Sh (.+)$", expected.read_text(), re.MULTILINE):
        if section not in shown:
            faults.append(f"{readme.name} has no section {section}")
    footer = [line for line in shown if line.strip()][-1:]
    wanted = [f"allowance {version}", manual_date(epoch)]
    if not footer or footer[0].split("  ")[0] != wanted[0] or wanted[1] not in footer[0]:
        faults.append(f"{readme.name}'s footer is {footer}, not {' and '.join(wanted)}")
    return faults


def readme_command(readme, pattern):
    """The README's command line that matches `pattern`, as a list of words, run as a user who may
    write into the prefix, without sudo."""
    found = re.findall(pattern, readme.read_text(encoding="ascii"), re.MULTILINE)
    if len(found) != 1:
        raise ValueError(f"the README has {len(found)} lines that match {pattern!r}, not one")
    words = shlex.split(found[0])
    return words[1:] if words[0] == "sudo" else words


def install_faults(archive, readme):
    """Unpacks a Linux archive with the README's install command into a tree whose folders are
    2775 and, where this runs as root, of another group, as /usr/local often is; they must stay
    so. Then the README's uninstall command must leave the tree as it was."""
    try:
        install = readme_command(readme, r"^    ((?:sudo )?tar .*" + re.escape(README_ARCHIVE)
                                 + r".* -C " + re.escape(README_PREFIX) + r")$")
        uninstall = readme_command(readme, r"^    ((?:sudo )?rm " + re.escape(README_PREFIX)
                                   + r"/.*)$")
    except ValueError as error:
        return [str(error)]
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

        def files():
            return sorted(os.path.relpath(os.path.join(folder, name), prefix)
                          for folder, _, names in os.walk(prefix) for name in names)

        def here(words):
            return [str(archive) if word == README_ARCHIVE else
                    prefix + word[len(README_PREFIX):] if word.startswith(README_PREFIX) else word
                    for word in words]

        def run(words):
            done = subprocess.run(here(words), capture_output=True, text=True, check=False)
            if done.returncode != 0:
                faults.append(f"the README's {' '.join(words)} exited with {done.returncode}: "
                              f"{done.stderr.strip()}")

        before = owners_and_modes()
        run(install)
        after = owners_and_modes()
        for folder in before:
            if after[folder] != before[folder]:
                faults.append(f"unpacking into a tree changed {folder} from (owner, group, mode) "
                              f"{before[folder]} to {after[folder]}")
        program, readme_file, others = LINUX
        for missing in sorted(({program, readme_file} | others) - set(files())):
            faults.append(f"the README's install command installed no {missing}: "
                          f"{' '.join(files())}")
        run(uninstall)
        if files():
            faults.append(f"the README's uninstall command left {' '.join(files())}")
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


def pe_faults(program, version):
    faults = []
    image = pefile.PE(str(program))
    if image.OPTIONAL_HEADER.Subsystem != pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"]:
        # A GUI program gets no console, and Command Prompt does not wait for it.
        faults.append(f"the program's subsystem is "
                      f"{pefile.SUBSYSTEM_TYPE.get(image.OPTIONAL_HEADER.Subsystem)}, not the console")
    if image.FILE_HEADER.PointerToSymbolTable or image.FILE_HEADER.NumberOfSymbols:
        faults.append("the program is not stripped: it has a COFF symbol table")
    if image.FILE_HEADER.TimeDateStamp:
        faults.append(f"the program's header carries a link time, {image.FILE_HEADER.TimeDateStamp}")

    parts = [int(part) for part in version.split(".")] + [0, 0, 0]
    wanted = (parts[0] << 16 | parts[1], parts[2] << 16 | parts[3])
    for fixed in getattr(image, "VS_FIXEDFILEINFO", [None])[:1]:
        for kind in ("File", "Product"):
            found = (getattr(fixed, f"{kind}VersionMS", None), getattr(fixed, f"{kind}VersionLS", None))
            if found != wanted:
                faults.append(f"the fixed {kind.lower()} version is not "
                              + ".".join(map(str, parts[:4])))
    # One string table, whose language and code page are the one that Translation names: Windows
    # looks up the strings by that pair.
    infos = [info for group in getattr(image, "FileInfo", []) for info in group]
    tables = [table for info in infos if info.Key == b"StringFileInfo" for table in info.StringTable]
    translations = [var.entry[b"Translation"] for info in infos if info.Key == b"VarFileInfo"
                    for var in info.Var if b"Translation" in var.entry]
    if len(tables) != 1 or len(translations) != 1:
        faults.append(f"{len(tables)} string tables and {len(translations)} Translation entries, "
                      "not one each")
    else:
        language, code_page = (int(part, 16) for part in translations[0].split())
        if tables[0].LangID.decode().upper() != f"{language:04X}{code_page:04X}":
            faults.append(f"the string table is {tables[0].LangID.decode()}, while Translation "
                          f"names {language:04X}{code_page:04X}")
        strings = {key.decode(): value.decode() for key, value in tables[0].entries.items()}
        for key, value in [("FileVersion", version), ("ProductVersion", version),
                           ("ProductName", "allowance"), ("OriginalFilename", "allowance.exe")]:
            if strings.get(key) != value:
                faults.append(f"{key} is {strings.get(key)!r}, not {value!r}")
        if not strings.get("FileDescription"):
            faults.append("there is no FileDescription")

    # Windows reads a program's manifest from RT_MANIFEST resource 1 alone.
    resources = image.DIRECTORY_ENTRY_RESOURCE.entries if hasattr(image, "DIRECTORY_ENTRY_RESOURCE") else []
    manifests = [(entry.id, language.data.struct) for kind in resources
                 if kind.id == pefile.RESOURCE_TYPE["RT_MANIFEST"]
                 for entry in kind.directory.entries for language in entry.directory.entries]
    if [number for number, _ in manifests] != [1]:
        faults.append(f"the manifest resources are {[number for number, _ in manifests]}, not [1]")
        return faults
    data = manifests[0][1]
    manifest = ElementTree.fromstring(image.get_data(data.OffsetToData, data.Size))
    # By their full names, namespaces included: Windows ignores an element of another namespace.
    if manifest.tag != f"{ASM_V1}assembly":
        faults.append(f"the manifest's root is {manifest.tag}, not {ASM_V1}assembly")
    levels = [node.attrib for node in manifest.findall(EXECUTION_LEVEL)]
    if levels != [EXECUTION_ATTRIBUTES]:
        faults.append(f"the manifest asks for execution levels {levels}, not {EXECUTION_ATTRIBUTES}")
    supported = {node.get("Id") for node in manifest.findall(SUPPORTED_OS_PATH)}
    if supported != SUPPORTED_OS:
        faults.append(f"the manifest supports {sorted(supported)}, not Windows 7 to 11")
    return faults


def readme_name(readme, version, platform):
    """The archive's name as the README's table of archives gives it for the platform."""
    names = [name for name, target in archive_rows(readme) if target == platform]
    return names[0].replace("VERSION", version) if len(names) == 1 else None


def main():
    parser = arguments(__doc__, program=False)
    parser.add_argument("--epoch", type=int, help="the date that every entry must carry "
                        "(default: SOURCE_DATE_EPOCH, or the time of the last commit of --source)")
    parser.add_argument("--dates-only", action="store_true", help="check only the entries' dates")
    parser.add_argument("--source", help="the source tree")
    parser.add_argument("--version", help="the project's version")
    parser.add_argument("--platform", help="the release target")
    parser.add_argument("--machine", help="the machine the program is for, as its target states it")
    parser.add_argument("--max-bytes", type=int, help="the most that the program may weigh")
    parser.add_argument("--readme", type=pathlib.Path,
                        help="the project's README, whose table names the archive and whose "
                        "commands install and uninstall it")
    parser.add_argument("--built-readme", type=pathlib.Path,
                        help="what the archive's README comes from: the manual page that the build "
                        "wrote, whose text it is, or on Windows the README.txt that the build wrote")
    parser.add_argument("--reference",
                        help="a program that reads with scanf(\"%%d\"), for the dialogue table")
    parser.add_argument("--readelf",
                        help="check the ELF program's linking and stripping with this readelf")
    parser.add_argument("archive", type=pathlib.Path)
    parser.add_argument("emulator", nargs="*", help="runs the program, where it is foreign")
    options = parser.parse_args()
    needed = (options.version, options.platform, options.machine, options.max_bytes,
              options.readme, options.built_readme, options.reference)
    if not options.dates_only and None in needed:
        parser.error("--version, --platform, --machine, --max-bytes, --readme, --built-readme and "
                     "--reference are needed but with --dates-only")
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
    program_name, readme_file, others = WINDOWS if windows else LINUX
    wanted_name = readme_name(options.readme, options.version, options.platform)
    if archive.name != wanted_name:
        print(f"FAIL {archive.name}: the README's table of archives names "
              f"{wanted_name or 'no single archive'} for {options.platform}")
        return summary("package", len(dialogue.CASES) + 1, len(dialogue.CASES) + 1)
    top = re.sub(r"\.(tar\.gz|zip)$", "", wanted_name)
    faults = layout_faults(archive, top, program_name, {program_name, readme_file} | others)
    faults += date_faults(archive, epoch)
    if not windows:
        faults += install_faults(archive, options.readme)
    failed_dialogues = 0
    if not faults:
        with tempfile.TemporaryDirectory() as scratch:
            unpack(archive, scratch)
            inside = pathlib.Path(scratch) / top
            program = inside / program_name
            faults += machine_faults(program, options.machine)
            size = program.stat().st_size
            print(f"the program weighs {size} bytes, of at most {options.max_bytes}")
            if size > options.max_bytes:
                faults.append(f"the program weighs {size} bytes, more than {options.max_bytes}")
            faults += readme_faults(inside / readme_file, windows, options.built_readme,
                                    options.version, epoch)
            if windows:
                faults += pe_faults(program, options.version)
            elif options.readelf:
                faults += elf_faults(options.readelf, program)
            failed_dialogues = dialogue.check(options.emulator + [str(program)], windows,
                                              options.reference)
    for fault in faults:
        print(f"FAIL {archive.name}: {fault}")
    return summary("package", len(dialogue.CASES) + 1,
                   failed_dialogues + (1 if faults else 0))


if __name__ == "__main__":
    sys.exit(main())
