"""Checks a distribution archive as a user gets it: its whole name, against the README's table of
archives, and its layout; the owner, mode and date of every entry; that the README's install
command puts it into an existing tree whose folders stay as they were, and its uninstall command
takes it out; the README's text; the program's machine, weight, C library, linking, stripping and
Windows header and resources; and that the program inside is the one that the build's tests ran,
and answers from there.

The ELF and PE files are read with pyelftools and pefile (Debian: python3-pyelftools,
python3-pefile)."""

import json
import os
import pathlib
import re
import shlex
import subprocess
import sys
import tarfile
import tempfile
import types
import xml.etree.ElementTree as ElementTree
import zipfile

from tests.dialogue import SAMPLE_ANSWER, SAMPLE_INPUT
from tests.documents import MANUAL_WIDTHS
from tests import harness
from tests.harness import PROMPT, arguments, newlines, summary
from tests.linkage import link_faults, read_elf
from tests.imports import WINDOWS_RANGE, WINDOWS_VERSIONS
from tests.archives import date_faults, entries, manual_date
from build_aux.debian_files import holders, installed
from cmake.presets import facts
from release import made
from release.readmes import archive_rows, indented_blocks
from release import file_names

# Each kind of archive: its program, its README and any other file, inside the top folder.
LINUX = ("bin/allowance", "share/doc/allowance/README",
         {"share/man/man1/allowance.1", "share/doc/allowance/NEWS", "share/doc/allowance/NOTICES"})
WINDOWS = ("allowance.exe", "README.txt", {"NEWS.txt", "NOTICES.txt"})

# What every program of ours must have Windows do: load it at a random address, anywhere in the
# 64-bit space, and never run its data.
DLL_CHARACTERISTICS = ("IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE",
                       "IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA",
                       "IMAGE_DLLCHARACTERISTICS_NX_COMPAT")


# The lines of `readelf -A` that tell which processor an ARM program needs.
ARCHITECTURE_TAGS = {"Tag_CPU_arch", "Tag_CPU_arch_profile", "Tag_FP_arch", "Tag_Advanced_SIMD_arch",
                     "Tag_MVE_arch"}

# The folders of Debian's /usr/local when new, which the README's install commands install into.
USUAL_PREFIX = ["bin", "etc", "games", "include", "lib", "sbin", "share", "share/man", "src", "man"]
# What the README's commands name: the archive, with the words that the reader replaces, and the
# prefix they install into.
README_ARCHIVE = "allowance-VERSION-linux-TARGET.tar.gz"
README_PREFIX = "/usr/local"
# The README's sentence that tells what the words of README_ARCHIVE stand for, by an example.
README_NAMING = re.compile(r"in `(\S+)`, VERSION is `(\S+)` and TARGET is\s+`(\S+)`")
# The widest that a text for the terminal may be: the manual page's widest rendering.
COLUMNS = max(MANUAL_WIDTHS)

ASM_V1, ASM_V3 = "{urn:schemas-microsoft-com:asm.v1}", "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
# Each element that the manifest may hold, by its full name, and the elements that it may hold:
# those of Windows's manifest schema that the program needs, in the namespaces where the schema
# defines them. Nothing else: a dependency on an assembly that Windows lacks stops the program
# from starting there, where wine does not mind.
MANIFEST_ELEMENTS = {
    f"{ASM_V1}assembly": {f"{ASM_V3}trustInfo", f"{COMPATIBILITY}compatibility"},
    f"{ASM_V3}trustInfo": {f"{ASM_V3}security"},
    f"{ASM_V3}security": {f"{ASM_V3}requestedPrivileges"},
    f"{ASM_V3}requestedPrivileges": {f"{ASM_V3}requestedExecutionLevel"},
    f"{ASM_V3}requestedExecutionLevel": set(),
    f"{COMPATIBILITY}compatibility": {f"{COMPATIBILITY}application"},
    f"{COMPATIBILITY}application": {f"{COMPATIBILITY}supportedOS"},
    f"{COMPATIBILITY}supportedOS": set(),
}
EXECUTION_LEVEL = (f"{ASM_V3}trustInfo/{ASM_V3}security/{ASM_V3}requestedPrivileges/"
                   f"{ASM_V3}requestedExecutionLevel")
SUPPORTED_OS_PATH = f"{COMPATIBILITY}compatibility/{COMPATIBILITY}application/{COMPATIBILITY}supportedOS"
# Windows starts a program that asks for UI access only when it is signed and in a protected
# folder: ours asks for the user's own rights and nothing more.
EXECUTION_ATTRIBUTES = {"level": "asInvoker", "uiAccess": "false"}


def machine_faults(program, machine):
    """The program's header against the machine that its target states: "ELFCLASS64 ELFDATA2MSB
    EM_S390", or "PE32+ IMAGE_FILE_MACHINE_AMD64"."""
    # Debian's modules, imported where they are used, so that any Python answers --help.
    import pefile
    from elftools.elf.elffile import ELFFile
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


def unpack(archive, into):
    if archive.suffix == ".zip":
        with zipfile.ZipFile(archive) as zipped:
            zipped.extractall(into)
        return
    with tarfile.open(archive) as tarred:
        # The data filter refuses links and paths that leave `into`, where Python has it.
        tarred.extractall(into, **({"filter": "data"} if hasattr(tarfile, "data_filter") else {}))


def weight(archive, program):
    """The size of the program in the archive, whatever its top folder; None without one."""
    if archive.suffix == ".zip":
        with zipfile.ZipFile(archive) as zipped:
            sizes = [info.file_size for info in zipped.infolist()
                     if info.filename.endswith("/" + program)]
    else:
        with tarfile.open(archive) as tarred:
            sizes = [member.size for member in tarred.getmembers()
                     if member.name.endswith("/" + program)]
    return sizes[0] if len(sizes) == 1 else None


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
        # A zip entry keeps no owner, whoever made it; a tar entry keeps 0/0, without names.
        if archive.suffix == ".zip" and owner is not None:
            faults.append(f"{name} records its maker as its owner, in the zip fields {owner}")
        elif archive.suffix != ".zip" and owner != (0, 0, "", ""):
            faults.append(f"{name} is owned by {owner}, not by 0/0 without names")
    if files != expected_files:
        faults.append(f"holds {sorted(files)}, not {sorted(expected_files)}")
    return faults


def source_epoch(source):
    """The date the archive's entries should carry: SOURCE_DATE_EPOCH where it is set, or else the
    time of the last commit's committer as git records it in the commit, read here and not by the
    rule that the archive writer follows, which this checks."""
    if "SOURCE_DATE_EPOCH" in os.environ:
        return int(os.environ["SOURCE_DATE_EPOCH"])
    if not os.path.exists(os.path.join(source, ".git")):
        # A source archive, into which git wrote the commit and its committer's time.
        with open(os.path.join(source, "release", "commit.txt"), encoding="ascii") as recorded:
            return int(recorded.read().split()[1])
    commit = subprocess.run(["git", "-C", source, "cat-file", "commit", "HEAD"],
                            capture_output=True, text=True, check=True).stdout
    return int(re.search(r"^committer .* (\d+) [+-]\d{4}$", commit, re.MULTILINE)[1])


def readme_faults(readme, windows, expected, version, epoch):
    """A README is ASCII, with the platform's line ends and no other control character. Windows's
    is the README.txt that the build wrote; Linux's is the manual page as text: its sections, and
    its footer with the version and the sources' date."""
    text = readme.read_bytes()
    faults = line_end_faults(readme, windows)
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
    faults += [f"{readme.name} has a line of {len(line)} columns, over {COLUMNS}: {line.strip()!r}"
               for line in shown if len(line) > COLUMNS]
    for section in re.findall(r"^\.Sh (.+)$", expected.read_text(), re.MULTILINE):
        if section not in shown:
            faults.append(f"{readme.name} has no section {section}")
    footer = [line for line in shown if line.strip()][-1:]
    wanted = [f"allowance {version}", manual_date(epoch)]
    if not footer or footer[0].split("  ")[0] != wanted[0] or wanted[1] not in footer[0]:
        faults.append(f"{readme.name}'s footer is {footer}, not {' and '.join(wanted)}")
    return faults


def readme_block(readme, first):
    """The README's indented block of commands whose first line holds `first`, as one shell
    script."""
    found = [block for block in indented_blocks(readme.read_text(encoding="ascii"))
             if first in block[0]]
    if len(found) != 1:
        raise ValueError(f"the README has {len(found)} blocks of commands whose first line holds "
                         f"{first!r}, not one")
    return "\n".join(found[0])


def usual_prefix(prefix):
    """Makes the folders that Debian's /usr/local holds when new: 2775 and, where this runs as
    root, of the group staff, which may install there."""
    os.makedirs(prefix)
    for folder in USUAL_PREFIX:
        path = os.path.join(prefix, folder)
        if folder == "man":
            os.symlink("share/man", path)
            continue
        os.mkdir(path)
        if os.geteuid() == 0:
            os.chown(path, -1, 50)
        os.chmod(path, 0o2775)


def tree(top):
    """Every file, folder and link below `top`, with its kind, owner, group and mode, or its
    target."""
    found = {}
    for folder, folders, files in os.walk(top):
        for name in folders + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            found[os.path.relpath(path, top)] = (
                os.readlink(path) if os.path.islink(path) else
                ("folder" if os.path.isdir(path) else "file", info.st_uid, info.st_gid,
                 oct(info.st_mode & 0o7777)))
    return found


# The folders that the README's commands install into, and what other programs keep there.
FOLDERS = ["bin", "share/doc", "share/man/man1"]
OTHERS = ["bin/other", "share/doc/other/README", "share/man/man1/other.1"]


def prefix_as(prefix, kind):
    """Readies the prefix that the install goes into: "new", as Debian's /usr/local is when new
    and as ~/.local is before anything made it; "empty", with FOLDERS there and empty; or "lived
    in", with OTHERS in them."""
    if not prefix.endswith("/.local"):
        usual_prefix(prefix)
    if kind == "new":
        return
    for folder in FOLDERS:
        os.makedirs(os.path.join(prefix, folder), exist_ok=True)
    if kind == "lived in":
        for path in OTHERS:
            os.makedirs(os.path.join(prefix, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(prefix, path), "w", encoding="ascii") as other:
                other.write("another program's\n")


def naming_faults(readme, version, platform):
    """The words of README_ARCHIVE must be what README_NAMING's example says they are, and the
    example one of the README's archives; returns the faults, and what the words are for this
    archive."""
    words = {"VERSION": version, "TARGET": platform.removeprefix("linux-")}
    found = README_NAMING.findall(readme.read_text(encoding="ascii"))
    if len(found) != 1:
        return [f"the README says what VERSION and TARGET stand for {len(found)} times, not "
                "once, by an example"], words
    (example, *values), = found
    named = README_ARCHIVE.replace("VERSION", values[0]).replace("TARGET", values[1])
    listed = {name for name, _, _, _, _ in archive_rows(readme)}
    faults = []
    if example != named or example.replace(values[0], "VERSION", 1) not in listed \
            or not re.fullmatch(r"\d+(\.\d+)*", values[0]):
        faults.append(f"the README's example {example!r}, with VERSION {values[0]!r} and TARGET "
                      f"{values[1]!r}, is not {README_ARCHIVE} so written, or not an archive of "
                      "its list")
    return faults, words


def install_faults(archive, readme, build, version, platform, runs_here):
    """Runs each of the README's ways to install and uninstall the program as a shell script,
    without sudo: the archive into a tree like Debian's new /usr/local, whose folders must keep
    their owner, group and mode, and into ~/.local; and, with `build`, the build into such a
    /usr/local. Each tree is also tried with its folders there and empty, and with other
    programs' files in them. Each install must install the Linux layout, and where the program
    `runs_here`, the program must then answer by its name alone, in a shell that has only what the
    commands set. Each uninstall must leave all that was there before exactly as it was, and may
    leave only the folders that the install made above the program's files. The archive lies in
    the commands' folder by its own name, which the commands give with the words that the README
    says the reader replaces."""
    faults, words = naming_faults(readme, version, platform)
    ways = [("/usr/local", "sudo tar ", "sudo rm "),
            ("~/.local", "mkdir -p ~/.local", "rm ~/")]
    if build:
        ways.append(("cmake --install", "sudo cmake --install ", "sudo xargs "))
    program, readme_file, others = LINUX
    layout = sorted({program, readme_file} | others)
    # The prefix itself among them, which the commands for ~/.local make.
    above = {str(folder) for path in layout for folder in pathlib.PurePosixPath(path).parents}
    # The program's own folder is the uninstall's to remove.
    above -= {os.path.dirname(readme_file)}
    for name, install_first, uninstall_first in ways:
        try:
            install = readme_block(readme, install_first)
            uninstall = readme_block(readme, uninstall_first)
        except ValueError as error:
            faults.append(str(error))
            continue
        for kind in ("new", "empty", "lived in"):
            faults += [f"{name}, into a prefix {kind}: {fault}" for fault in
                       install_round(archive, build, runs_here, name, words, install, uninstall,
                                     kind, layout, above)]
    return faults


def round_tree(archive, scratch, name, kind):
    """(the top of the scratch tree, the prefix in it, the environment of the commands) of one
    round in `scratch`, with the archive in it by its own name."""
    os.symlink(archive.resolve(), os.path.join(scratch, archive.name))
    home = os.path.join(scratch, "home")
    os.mkdir(home)
    if name == "~/.local":
        top, prefix = home, os.path.join(home, ".local")
    else:
        top = os.path.join(scratch, "root")
        prefix = top + README_PREFIX
    prefix_as(prefix, kind)
    # The user's own PATH, less any folder that holds a program of our name; /usr/local/bin is on
    # every user's PATH, the scratch tree's stands for it.
    path = [folder for folder in os.environ.get("PATH", "").split(os.pathsep)
            if folder and not os.path.exists(os.path.join(folder, "allowance"))]
    if name != "~/.local":
        path.insert(0, os.path.join(prefix, "bin"))
    return top, prefix, dict(os.environ, HOME=home, PATH=os.pathsep.join(path))


def run_readme(script, given, at):
    """Runs the README's commands `script` as the reader types them, in the round `at`; a
    failure is one of its faults. Returns what they wrote."""
    script = re.sub(r"(^|&& )sudo ", r"\1", script, flags=re.MULTILINE)
    for word, value in at.words.items():
        script = script.replace(word, value)
    script = script.replace(README_PREFIX, shlex.quote(at.prefix))
    if not at.runs_here:
        # No emulator is told to run a foreign program by its name.
        script = re.sub(r"^allowance$\n?", "", script, flags=re.MULTILINE)
    if at.build:
        # Into the scratch tree, where CMake's default is /usr/local itself.
        script = re.sub(r"cmake --install build/release(\)?)$",
                        f"cmake --install {shlex.quote(str(at.build))} --prefix "
                        f"{shlex.quote(at.prefix)}\\1", script, flags=re.MULTILINE)
        script = script.replace("build/release", shlex.quote(str(at.build)))
    # As sudo runs a command, and as most users' shells are set.
    done = subprocess.run(["sh", "-e", "-c", script], input=given, capture_output=True,
                          env=at.environment, cwd=at.scratch, check=False,
                          preexec_fn=lambda: os.umask(at.umask))
    if done.returncode != 0:
        at.faults.append(f"the README's commands {script!r} exited with {done.returncode}: "
                         f"{done.stderr.decode(errors='replace').strip()}")
    return done.stdout


def installed_faults(before, installed, prefix, layout, umask):
    """What the install made that not every user may read, or that the layout lacks."""
    faults = [f"installing changed {path} from {was} to {installed.get(path)}"
              for path, was in before.items() if installed.get(path) != was]
    # Every user may read what the install made, and open the folders that it made.
    for path, (kind, _, _, mode) in sorted((path, made) for path, made in installed.items()
                                           if path not in before and isinstance(made, tuple)):
        needed = 0o555 if kind == "folder" else 0o444
        if int(mode, 8) & needed != needed:
            faults.append(f"the README's install made {path} with mode {mode}, which not every "
                          f"user may {'open' if kind == 'folder' else 'read'}, under the umask "
                          f"{umask:03o}")
    for wanted in layout:
        path = os.path.join(prefix, wanted)
        mode = 0o755 if wanted == LINUX[0] else 0o644
        if not os.path.isfile(path):
            faults.append(f"the README's install installed no {wanted}")
        elif os.stat(path).st_mode & 0o7777 != mode:
            faults.append(f"the README's install installed {wanted} with mode "
                          f"{oct(os.stat(path).st_mode & 0o7777)}, not {oct(mode)}")
    return faults


def install_round(archive, build, runs_here, name, words, install, uninstall, kind, layout, above):
    with tempfile.TemporaryDirectory(prefix="it's ") as scratch:
        # A prefix whose path has a blank and an apostrophe, which the commands must quote.
        top, prefix, environment = round_tree(archive, scratch, name, kind)
        # Root's umask may be 077, as after su -, and sudo keeps the stricter of it and 022; a
        # user's own install is made with the user's own.
        umask = 0o022 if name == "~/.local" else 0o077
        at = types.SimpleNamespace(words=words, prefix=prefix, runs_here=runs_here, build=build,
                                   environment=environment, scratch=scratch, umask=umask,
                                   faults=[])
        before = tree(top)
        shown = run_readme(install, SAMPLE_INPUT, at)
        answer = PROMPT + SAMPLE_ANSWER
        if runs_here and not shown.endswith(answer):
            at.faults.append(f"after the install, the program started by its name answers "
                             f"{shown[-len(answer):]!r}, not {answer!r}")
        at.faults += installed_faults(before, tree(top), prefix, layout, umask)
        run_readme(uninstall, b"", at)
        after = tree(top)
        made = {os.path.relpath(os.path.join(prefix, folder), top) for folder in above}
        left = sorted(path for path in after if path not in before
                      and not (path in made and after[path][0] == "folder"))
        changed = sorted(path for path in before if after.get(path) != before[path])
        if left or changed:
            at.faults.append(f"the README's uninstall left {left} and changed {changed}")
    return at.faults


def line_end_faults(path, windows):
    """A text of the archive ends every line with its platform's line end."""
    text = path.read_bytes()
    lines = text.count(b"\n")
    ends = text.count(b"\r\n") if windows else lines - text.count(b"\r")
    if not lines or ends != lines:
        return [f"{path.name} does not end every line with {'CR LF' if windows else 'LF alone'}"]
    return []


def notice_faults(notices, link_map, build, windows):
    """The notices must hold, under a heading of its name and version, the copyright file of each
    Debian package that holds a file whose code the link took in, as the link map names them, or
    for GCC's runtime the line that says that it asks nothing. Read here from the map and from
    dpkg, not from what wrote the notices."""
    text = notices.read_bytes().decode("utf-8")
    faults = line_end_faults(notices, windows)
    # Windows's editors of the versions that README.txt names guess the encoding of a file
    # without the mark, and ANSI garbles the names of the notices' authors.
    if windows and not text.startswith("\ufeff"):
        faults.append(f"{notices.name} is UTF-8 without the byte-order mark that Notepad writes")
    text = text.replace("\r\n", "\n")
    mapped = link_map.read_text()
    taken = set(re.findall(r"^LOAD (\S+\.obj|\S+\.o)$", mapped, re.MULTILINE))
    section = mapped.split("Archive member included to satisfy reference by file (symbol)")
    if len(section) == 2:
        taken |= set(re.findall(r"^(\S+\.a)\(", section[1].split("\n\n")[1], re.MULTILINE))
    own = os.path.realpath(build) + os.sep
    # The linker names the build's own objects from the build folder.
    theirs = {os.path.realpath(os.path.join(build, path)) for path in taken}
    theirs = {path for path in theirs if not path.startswith(own)}
    packages = set()
    for path, found in holders(sorted(theirs)).items():
        if not found:
            faults.append(f"the program holds code of {path}, which no Debian package holds")
        packages.update(found[:1])
    if not packages:
        faults.append(f"the link map {link_map} names no file of a Debian package")
    for package in sorted(packages):
        version = installed(package, "Version")
        part = text.split(f"\n== {package} {version}\n\n")
        copyright_text = pathlib.Path(f"/usr/share/doc/{package.split(':')[0]}/copyright").read_text()
        if len(part) != 2:
            faults.append(f"{notices.name} has no notice of {package} {version}, whose code the "
                          "program holds")
        elif not part[1].startswith(copyright_text) and "GCC Runtime Library Exception" not in \
                part[1].split("\n== ")[0]:
            faults.append(f"{notices.name}'s notice of {package} is not its copyright file")
    return faults


def elf_faults(readelf, program, attributes):
    def read(option):
        return read_elf(readelf, program, option)

    faults = []
    if re.search(r"\]\s+\.symtab\s", read("-S")):
        faults.append("the program is not stripped: it has a symbol table")
    segments, dynamic = read("-l"), read("-d")
    # glibc's start files carry this note, musl's do not.
    if "NT_GNU_ABI_TAG" in read("-n"):
        faults.append("the program carries glibc's ABI note (NT_GNU_ABI_TAG): it is linked against "
                      "glibc, not musl")
    faults += ["the program " + fault for fault in link_faults(dynamic, segments, None)[1]]
    if "(TEXTREL)" in dynamic or re.search(r"\(FLAGS\).*\bTEXTREL\b", dynamic):
        faults.append("the program has text relocations")
    # Debian's checker of these properties, which reads every architecture.
    checked = subprocess.run(["checksec", "--output=json", f"--file={program}"],
                             capture_output=True, text=True, check=False)
    try:
        (found,) = json.loads(checked.stdout).values()
    except ValueError:
        return faults + [f"checksec could not read it: {checked.stdout}{checked.stderr}"]
    for key, wanted, what in (("pie", {"yes"}, "position-independent"),
                              ("relro", {"partial", "full"}, "read-only after relocation (RELRO)"),
                              ("nx", {"yes"}, "without an executable stack")):
        if found.get(key) not in wanted:
            faults.append(f"the program is not {what}: checksec says {key} {found.get(key)}")
    # What the program says of the processor that it needs, where the target states it.
    if attributes:
        said = [line.strip() for line in read("-A").splitlines()
                if line.strip().split(":")[0] in ARCHITECTURE_TAGS]
        if said != attributes:
            faults.append(f"the program's attributes say {said}, not {attributes}")
    return faults


def instruction_faults(objdump, program, registers, mnemonics):
    """The program's instructions that its oldest processor lacks though its emulator has them, as
    objdump shows them: those that name a register of `registers`, and those of `mnemonics`."""
    if not registers and not mnemonics:
        return []
    shown = subprocess.run([objdump, "-d", "--no-show-raw-insn", str(program)],
                           capture_output=True, text=True, check=False)
    if shown.returncode != 0 or "<" not in shown.stdout:
        return [f"{objdump} could not show the program's instructions: {shown.stderr.strip()}"]
    # An instruction's line: its address, a tab, its mnemonic, its operands.
    instruction = re.compile(r"^\s*[0-9a-f]+:\t(\S+)\s*(.*)$")
    naming, lacked = [], []
    for line in shown.stdout.splitlines():
        found = instruction.match(line)
        if found and set(re.findall(r"%(\w+)", found[2])) & set(registers):
            naming.append(line.strip())
        elif found and found[1] in mnemonics:
            lacked.append(line.strip())
    return [f"the program has {len(used)} instructions {what} its oldest processor lacks, such as "
            f"{used[0]!r}" for used, what in ((naming, "that name registers that"), (lacked, "that"))
            if used]


def project_facts(source):
    """The name, version and description that the project states of itself."""
    stated = facts.project(source)
    return stated["name"], stated["version"], stated["description"]


def pe_faults(program, version, texts, source):
    import pefile
    image = pefile.PE(str(program))
    windows, faults = windows_faults(image, texts)
    return (faults + header_faults(image, pefile) + version_faults(image, version, source)
            + manifest_faults(image, pefile, windows))


def header_faults(image, pefile):
    """The header of a console program, stripped, with no link time."""
    faults = []
    if image.OPTIONAL_HEADER.Subsystem != pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"]:
        # A GUI program gets no console, and Command Prompt does not wait for it.
        faults.append(f"the program's subsystem is "
                      f"{pefile.SUBSYSTEM_TYPE.get(image.OPTIONAL_HEADER.Subsystem)}, not the console")
    if image.FILE_HEADER.PointerToSymbolTable or image.FILE_HEADER.NumberOfSymbols:
        faults.append("the program is not stripped: it has a COFF symbol table")
    if image.FILE_HEADER.TimeDateStamp:
        faults.append(f"the program's header carries a link time, {image.FILE_HEADER.TimeDateStamp}")
    return faults


def version_faults(image, version, source):
    """The version resource: a release's flags, a program's type, the version, and the strings
    that tell what the project says of itself, in the table that Translation names."""
    faults = []
    parts = [int(part) for part in version.split(".")] + [0, 0, 0]
    wanted = (parts[0] << 16 | parts[1], parts[2] << 16 | parts[3])
    for fixed in getattr(image, "VS_FIXEDFILEINFO", [None])[:1]:
        # A release is no debug, pre-release, patched, private or special build.
        flags = getattr(fixed, "FileFlags", None)
        if flags != 0:
            faults.append(f"the fixed file flags are {flags if flags is None else hex(flags)}, "
                          "not those of a release, 0")
        # VFT_APP, or Windows calls the program a library.
        kind = getattr(fixed, "FileType", None)
        if kind != 1:
            faults.append(f"the fixed file type is {kind}, not that of a program, VFT_APP (1)")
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
        # What Explorer's Details and Task Manager show: what the project says of itself.
        name, stated_version, description = project_facts(source)
        for key, value in [("FileVersion", version), ("ProductVersion", version),
                           ("FileVersion", stated_version), ("FileDescription", description),
                           ("ProductName", name), ("InternalName", name),
                           ("OriginalFilename", f"{name}.exe")]:
            if strings.get(key) != value:
                faults.append(f"{key} is {strings.get(key)!r}, not {value!r}")
        faults += [f"{key} is {value!r}, with an @ left of a setting that was not filled in"
                   for key, value in strings.items() if "@" in value]
    return faults


def manifest_faults(image, pefile, windows):
    """The manifest, as Windows reads it: one resource, of the schema's elements alone, asking
    for no more rights than the user's, and supporting the range of Windows."""
    faults = []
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
    # Its loader refuses an assembly without manifestVersion 1.0, which wine does not mind.
    if manifest.tag != f"{ASM_V1}assembly" or manifest.get("manifestVersion") != "1.0":
        faults.append(f"the manifest's root is {manifest.tag} {manifest.attrib}, not "
                      f"{ASM_V1}assembly with manifestVersion 1.0")
    faults += [f"the manifest's {parent.tag} holds {node.tag}, which Windows's schema does not "
               "put there, or which the program does not need"
               for parent in manifest.iter() for node in parent
               if node.tag not in MANIFEST_ELEMENTS.get(parent.tag, set())]
    levels = [node.attrib for node in manifest.findall(EXECUTION_LEVEL)]
    if levels != [EXECUTION_ATTRIBUTES]:
        faults.append(f"the manifest asks for execution levels {levels}, not {EXECUTION_ATTRIBUTES}")
    supported = {node.get("Id") for node in manifest.findall(SUPPORTED_OS_PATH)}
    if windows and supported != {WINDOWS_VERSIONS[name][1] for name in windows}:
        faults.append(f"the manifest supports {sorted(supported)}, not Windows "
                      f"{windows[0]} to {windows[-1]}")
    return faults


def windows_faults(image, texts):
    """The range of Windows that each of `texts` (name: text) states must be one, and the
    program's header must let the oldest start it. Returns (the range's names, oldest first, or
    None, the faults)."""
    import pefile
    ranges = {name: WINDOWS_RANGE.findall(text) for name, text in texts.items()}
    stated = {found for each in ranges.values() for found in each}
    if len(stated) != 1 or not all(ranges.values()):
        return None, [f"the READMEs do not name one range of Windows: {ranges}"]
    ((first, last),) = stated
    names = list(WINDOWS_VERSIONS)
    if first not in names or last not in names or names.index(first) > names.index(last):
        return None, [f"Windows {first} to {last} is no range of {' '.join(names)}"]
    oldest = WINDOWS_VERSIONS[first][0]
    faults = []
    header = image.OPTIONAL_HEADER
    for kind in ("OperatingSystem", "Subsystem"):
        found = (getattr(header, f"Major{kind}Version"), getattr(header, f"Minor{kind}Version"))
        if found > oldest:
            faults.append(f"the header's {kind} version is {found[0]}.{found[1]}: Windows "
                          f"{first}, which is {oldest[0]}.{oldest[1]}, would not start it")
    for flag in DLL_CHARACTERISTICS:
        if not header.DllCharacteristics & pefile.DLL_CHARACTERISTICS[flag]:
            faults.append(f"the header's DllCharacteristics, {header.DllCharacteristics:#x}, "
                          f"lack {flag}")
    return names[names.index(first):names.index(last) + 1], faults


def program_faults(program, built, emulator, windows):
    """The archive's program is the build's, byte for byte, which the dialogue table and the other
    tests ran; and it answers the sample from where the archive unpacks."""
    faults = []
    if program.read_bytes() != built.read_bytes():
        faults.append(f"holds another program than {built}, which the build made and its tests ran")
    answered = harness.run(emulator + [str(program)], SAMPLE_INPUT)
    wanted = (0, newlines(PROMPT + SAMPLE_ANSWER, windows), b"")
    if answered != wanted:
        faults.append(f"its program, run where the archive unpacks, answers {answered!r} to "
                      f"{SAMPLE_INPUT!r}, not {wanted!r}")
    return faults


def others_named(others, stem):
    """The file of the layout whose name begins with `stem`: NOTICES or NOTICES.txt."""
    (found,) = [path for path in others if os.path.basename(path).startswith(stem)]
    return found


def machine_name_faults(readme, platform, windows, emulator, probe):
    """The README's `uname -m` for the archive: what `probe` says that uname(2) says of the
    machine, where it runs as the program does; none on Windows, which has no uname."""
    (said,) = [machine for _, target, _, machine, _ in archive_rows(readme) if target == platform]
    if probe is None:
        return [f"the README's list of archives gives {platform} the machine name {said!r}, "
                "which Windows has no uname to say"] if windows and said else []
    shown = subprocess.run(emulator + [probe], capture_output=True, text=True, check=False)
    if shown.returncode != 0 or shown.stdout != said + "\n":
        return [f"the README's list of archives says that `uname -m` writes {said!r} where "
                f"{platform} runs, where it writes {shown.stdout.strip()!r} (status "
                f"{shown.returncode})"]
    return []


def readme_name(readme, version, platform):
    """The archive's name as the README's list of archives gives it for the platform."""
    names = [name for name, target, _, _, _ in archive_rows(readme) if target == platform]
    return names[0].replace("VERSION", version) if len(names) == 1 else None


def checksum_faults(readme, archive_name):
    """README.txt's commands that no test here can run, certutil's and Get-FileHash's, held to the
    facts that they name: the zip as the release names it, and the sum that SHA256SUMS gives."""
    algorithm = file_names.SUMS[:-len("SUMS")]
    commands = {"certutil": ["certutil", "-hashfile", archive_name, algorithm],
                "Get-FileHash": ["Get-FileHash", archive_name]}
    found = []
    for tool, words in commands.items():
        lines = [block[0].split() for block in indented_blocks(readme) if block[0].startswith(tool)]
        if lines != [words]:
            found.append(f"README.txt gives {tool} as {[' '.join(line) for line in lines]}, where "
                         f"the zip is {archive_name} and its sum in {file_names.SUMS} is "
                         f"{algorithm}")
    return found


def parsed_options():
    parser = arguments(__doc__, program=False)
    parser.add_argument("--epoch", type=int, help="the date that every entry must carry "
                        "(default: SOURCE_DATE_EPOCH, or the time of the last commit of --source)")
    parser.add_argument("--source", help="the source tree")
    parser.add_argument("--build", type=pathlib.Path, required=True,
                        help="the release build, whose made.json states the archive, the "
                        "version and the target's facts, and whose install the README's commands "
                        "install and uninstall")
    parser.add_argument("--readme", type=pathlib.Path, required=True,
                        help="the project's README, whose table names the archive and whose "
                        "commands install and uninstall it")
    parser.add_argument("--built-readme", type=pathlib.Path, required=True,
                        help="what the archive's README comes from: the manual page that the build "
                        "wrote, whose text it is, or on Windows the README.txt that the build wrote")
    parser.add_argument("--built", type=pathlib.Path, required=True,
                        help="the program that the build made, which the other tests ran")
    parser.add_argument("--readelf",
                        help="check the ELF program's linking and stripping with this readelf")
    parser.add_argument("--link-map", type=pathlib.Path,
                        help="the program's link map, which names the code that its notices cover")
    parser.add_argument("--objdump", help="the objdump of the target, which reads the program's "
                        "instructions for those that its oldest processor lacks")
    parser.add_argument("--machine-name",
                        help="a program built as the program is, which writes what `uname -m` does")
    parser.add_argument("emulator", nargs="*", help="runs the program, where it is foreign")
    options = parser.parse_args()
    if options.epoch is None and "SOURCE_DATE_EPOCH" not in os.environ and not options.source:
        parser.error("--source is needed without --epoch or SOURCE_DATE_EPOCH")
    return options


def unpacked_faults(options, archive, stated, target, windows):
    """What the archive holds, unpacked: the program, its README, NEWS and notices."""
    program_name, readme_file, others = WINDOWS if windows else LINUX
    faults = []
    with tempfile.TemporaryDirectory() as scratch:
        unpack(archive, scratch)
        inside = pathlib.Path(scratch) / stated["top"]
        program = inside / program_name
        faults += machine_faults(program, target["machine"])
        size, most = program.stat().st_size, int(target["max_bytes"])
        if size > most:
            faults.append(f"the program weighs {size} bytes, more than {most}")
        faults += readme_faults(inside / readme_file, windows, options.built_readme,
                                target["version"], target["epoch"])
        faults += line_end_faults(inside / others_named(others, "NEWS"), windows)
        faults += notice_faults(inside / others_named(others, "NOTICES"), options.link_map,
                                options.build, windows)
        if windows:
            row = [used for name, platform, used, _, _ in archive_rows(options.readme)
                   if platform == target["target"]]
            faults += checksum_faults((inside / readme_file).read_text(), archive.name)
            faults += pe_faults(program, target["version"],
                                {"README.md": " ".join(row),
                                 "README.txt": (inside / readme_file).read_text(),
                                 "NEWS.txt": (inside / others_named(others, "NEWS")).read_text()},
                                options.source)
        elif options.readelf:
            faults += elf_faults(options.readelf, program, target["elf_attributes"])
            faults += instruction_faults(options.objdump, program, target["lacks_registers"],
                                         target["lacks_mnemonics"])
        faults += program_faults(program, options.built, options.emulator, windows)
    return faults


def main():
    options = parsed_options()
    made_here = made.read(options.build)
    # The archive, and what the build states of it and of its target: its machine, its weight.
    stated = made_here["files"][0]
    archive = pathlib.Path(stated["path"])
    facts_of = made_here["facts"]
    target = {"target": made_here["target"], "version": made_here["version"],
              "machine": " ".join(facts_of["machine"]),
              "max_bytes": " ".join(facts_of["max_bytes"]),
              **{name: facts_of.get(name, []) for name in
                 ("elf_attributes", "lacks_registers", "lacks_mnemonics")},
              "epoch": options.epoch if options.epoch is not None else source_epoch(options.source)}
    # The kind of archive follows from the machine that the target states.
    windows = target["machine"].startswith("PE")
    program_name, readme_file, others = WINDOWS if windows else LINUX
    # First, pass or fail: a new target's cap, which is its weight and a quarter more, rounded up
    # to whole blocks of 16 KiB.
    weighs = weight(archive, program_name)
    cap = f"; for a new target, max_bytes {-(-weighs * 5 // 4 // 16384) * 16384}" if weighs else ""
    print(f"the program weighs {weighs} bytes, of at most {target['max_bytes']}{cap}")
    wanted_name = readme_name(options.readme, target["version"], target["target"])
    if archive.name != wanted_name:
        print(f"FAIL {archive.name}: the README's list of archives names "
              f"{wanted_name or 'no single archive'} for {target['target']}")
        return summary("package", 1, 1)
    faults = layout_faults(archive, stated["top"], program_name,
                           {program_name, readme_file} | others)
    faults += date_faults(archive, target["epoch"])
    faults += machine_name_faults(options.readme, target["target"], windows, options.emulator,
                                  options.machine_name)
    if not windows:
        # Only an archive of this machine's runs here, natively, by its name.
        faults += install_faults(archive, options.readme, options.build, target["version"],
                                 target["target"],
                                 target["target"] == f"linux-{os.uname().machine}")
    if not faults:
        faults += unpacked_faults(options, archive, stated, target, windows)
    for fault in faults:
        print(f"FAIL {archive.name}: {fault}")
    return summary("package", 1, 1 if faults else 0)


if __name__ == "__main__":
    sys.exit(main())
