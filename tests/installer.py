"""Checks the Windows installer as a user meets it. Its tables, read with msitools' msiinfo:
the product's name, version, publisher, UpgradeCode and install for all users, the PATH entry,
the Start menu shortcut and the upgrade of older versions; its files, read with msiextract, must
be the zip's, byte for byte. Then, under wine, in a fresh prefix of its own, as Windows users do:
msiexec /i installs it, a new cmd finds the program on PATH and gets its answer, the shortcut
(read with liblnk's lnkinfo) runs cmd.exe /k on the program, the uninstall entry names the
program, its version and its publisher; msiexec /x takes away every file, folder, shortcut,
PATH entry and uninstall entry of it, and leaves the rest of PATH as it was; and the installer
of the next version, made by cpack from this build with the version raised, replaces this one.

Debian: msitools, liblnk-utils, wine."""

import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

from tests.dialogue import SAMPLE_ANSWER, SAMPLE_INPUT
from tests.harness import PROMPT, arguments, newlines, run, summary

NAME = "allowance"
FOLDER = r"C:\Program Files\allowance"
ENVIRONMENT = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
# The Start menu of every user, where an install for all users puts its shortcut.
PROGRAMS = "ProgramData/Microsoft/Windows/Start Menu/Programs"
# Where wine 8 puts it instead: it gives the shortcut the user's own Start menu whatever ALLUSERS
# says, which Windows does not.
WINE_PROGRAMS = "users/*/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"


def table(msi, name):
    """The rows of one table of the package, as msiinfo exports them: each a list of fields."""
    text = subprocess.run(["msiinfo", "export", str(msi), name], capture_output=True, text=True,
                          check=True).stdout
    return [line.split("\t") for line in text.splitlines()[3:]]


def table_faults(msi, version, publisher):
    found = []
    properties = dict(row[:2] for row in table(msi, "Property"))
    wanted = {"ProductName": NAME, "ProductVersion": version, "Manufacturer": publisher,
              "ALLUSERS": "1"}
    for name, value in wanted.items():
        if properties.get(name) != value:
            found.append(f"its Property {name} is {properties.get(name)!r}, not {value!r}")
    code = properties.get("UpgradeCode")
    if not code or not any(row[0] == code for row in table(msi, "Upgrade")):
        found.append(f"its Upgrade table does not upgrade the versions of its UpgradeCode {code}")
    paths = [row for row in table(msi, "Environment") if row[1].lstrip("=+-!*").upper() == "PATH"]
    if len(paths) != 1:
        found.append(f"its Environment table has {paths}, not one entry of PATH")
    if [row[2] for row in table(msi, "Shortcut")] != [NAME]:
        found.append(f"its Shortcut table names {[row[2] for row in table(msi, 'Shortcut')]}, "
                     f"not one shortcut {NAME}")
    return found


def content_faults(msi, archive):
    """The files that the package installs must be the zip's, byte for byte."""
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["msiextract", "-C", folder, str(msi)], capture_output=True, check=True)
        held = {path.name: path.read_bytes() for path in pathlib.Path(folder).rglob("*")
                if path.is_file()}
    with zipfile.ZipFile(archive) as zipped:
        zip_files = {pathlib.PurePosixPath(name).name: zipped.read(name)
                     for name in zipped.namelist() if not name.endswith("/")}
    differ = sorted(name for name in held if held[name] != zip_files.get(name, held[name]))
    if held.keys() == zip_files.keys() and not differ:
        return []
    return [f"it holds {sorted(held)}, of which {differ} differ from the zip's, where the zip "
            f"holds {sorted(zip_files)}"]


class Wine:
    """Windows programs run in one prefix, with their streams in files."""

    def __init__(self, script, prefix):
        self.script, self.prefix = script, prefix

    def run(self, *command, given=b""):
        # In a folder of nothing, where Command Prompt, which looks in its folder before PATH,
        # finds no other program.
        with tempfile.TemporaryDirectory() as folder:
            status, out, err = run([self.script, str(self.prefix), *command], given, cwd=folder)
        return status, out.decode("ascii", "replace"), err.decode("ascii", "replace")

    def values(self, key):
        """{name: value} of a registry key, or None where it is not there."""
        status, out, _ = self.run("reg", "query", key)
        if status != 0:
            return None
        return dict(re.findall(r"^ {4}(\S+) {4}REG_\w+ {4}(.*?)\r?$", out, re.MULTILINE))

    def path(self):
        """The system PATH; the registry's names have no case."""
        return next((value for name, value in (self.values(ENVIRONMENT) or {}).items()
                     if name.upper() == "PATH"), "")

    def entries(self):
        """{key: values} of each uninstall entry of the program."""
        status, out, _ = self.run("reg", "query", UNINSTALL)
        keys = re.findall(r"^(HKEY_\S.*?)\r?$", out, re.MULTILINE) if status == 0 else []
        found = {key: self.values(key) or {} for key in keys}
        return {key: values for key, values in found.items()
                if values.get("DisplayName") == NAME}

    def drive(self):
        return self.prefix / "drive_c"


def entries(path):
    """The entries of a PATH, without the empty ones, which Windows skips."""
    return [entry for entry in path.split(";") if entry]


def installed_faults(wine, version, publisher, files, before):
    found = []
    folder = wine.drive() / "Program Files" / NAME
    held = sorted(path.name for path in folder.iterdir()) if folder.is_dir() else []
    if held != files:
        found.append(f"{FOLDER} holds {held}, not the zip's {files}")
    path = wine.path()
    if entries(path) != entries(before) + [FOLDER + "\\"]:
        found.append(f"the install makes PATH {path!r}, not {before!r} with {FOLDER} after it")
    # A new Command Prompt, started after the install, finds the program on PATH. Where an
    # uninstall has left PATH an empty entry, as an upgrade's does, wine's cmd stops its search
    # there, where Windows's goes on: PATH is read above.
    if "" not in path.split(";"):
        status, out, err = wine.run("cmd", "/c", NAME, given=newlines(SAMPLE_INPUT, True))
        if status != 0 or out.replace("\r\n", "\n").encode() != PROMPT + SAMPLE_ANSWER:
            found.append(f"a new cmd's {NAME}, from PATH, exits with {status} and writes "
                         f"{out!r} {err[:200]!r}, not {PROMPT + SAMPLE_ANSWER!r}")
    return found + shortcut_faults(wine) + entry_faults(wine, version, publisher)


def shortcut_faults(wine):
    found = []
    links = [path for pattern in (PROGRAMS, WINE_PROGRAMS)
             for path in wine.drive().glob(f"{pattern}/{NAME}.lnk")]
    if len(links) != 1:
        found.append(f"the Start menu has {len(links)} shortcuts {NAME}, not one")
    else:
        shown = subprocess.run(["lnkinfo", str(links[0])], capture_output=True, text=True,
                               check=True).stdout
        fields = dict(re.findall(r"^\t(\w[\w ]*?)\t*: (.*)$", shown, re.MULTILINE))
        target, given = fields.get("Local path", ""), fields.get("Command line arguments")
        program = f'/k "{FOLDER}\\{NAME}.exe"'
        if not target.lower().endswith("\\cmd.exe") or given != program:
            found.append(f"the shortcut runs {target} {given}, not cmd.exe {program}: a console "
                         "that stays open after the answer")
    return found


def entry_faults(wine, version, publisher):
    found = []
    shown = [(values.get("DisplayVersion"), values.get("Publisher"))
             for values in wine.entries().values()]
    if shown != [(version, publisher)]:
        found.append(f"the installed programs list {NAME} {shown} (version, publisher), not once "
                     f"as {version} of {publisher}")
    return found


def removed_faults(wine, before):
    """What the uninstall leaves of the program; PATH must hold the entries that it held before,
    in their order. msiexec takes the program's entry out, but leaves the ; that the install put
    before it: an empty entry, which Windows skips, may stay at the end."""
    found = []
    folder = wine.drive() / "Program Files" / NAME
    left = [folder] if folder.exists() else []
    left += [path for pattern in (PROGRAMS, WINE_PROGRAMS)
             for path in wine.drive().glob(f"{pattern}/{NAME}.lnk")]
    if left:
        found.append(f"the uninstall leaves {[str(path) for path in left]}")
    path = wine.path()
    if path.rstrip(";") != before:
        found.append(f"the uninstall leaves PATH {path!r}, where it was {before!r}")
    if wine.entries():
        found.append(f"the uninstall leaves the entries {sorted(wine.entries())}")
    return found


def next_version(version):
    *rest, last = version.split(".")
    return ".".join(rest + [str(int(last) + 1)])


def main():
    parser = arguments(__doc__, program=False)
    parser.add_argument("--wine", required=True, help="build_aux/wine.sh")
    parser.add_argument("--prefix", type=pathlib.Path, required=True,
                        help="the wine prefix to make afresh")
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--config", required=True, help="the build's CPackConfig.cmake")
    parser.add_argument("--version", required=True)
    parser.add_argument("--publisher", required=True)
    parser.add_argument("--zip", type=pathlib.Path, required=True, help="the build's zip")
    parser.add_argument("msi", type=pathlib.Path)
    options = parser.parse_args()
    version, publisher, msi = options.version, options.publisher, options.msi
    steps = []
    steps.append(("tables", table_faults(msi, version, publisher)))
    steps.append(("files", content_faults(msi, options.zip)))
    if any(faults for _, faults in steps):
        # What the package's tables and files already get wrong, its install would too.
        return report(steps)
    with zipfile.ZipFile(options.zip) as zipped:
        files = sorted(pathlib.PurePosixPath(name).name for name in zipped.namelist())
    shutil.rmtree(options.prefix, ignore_errors=True)
    wine = Wine(options.wine, options.prefix)
    with tempfile.TemporaryDirectory() as scratch:
        # The next version, from this build's files: cpack told another version and name.
        raised = next_version(version)
        name = msi.name.replace(version, raised)
        made = subprocess.run([options.cpack, "--config", options.config, "-B", scratch,
                               "-D", f"CPACK_PACKAGE_VERSION={raised}",
                               "-D", f"CPACK_PACKAGE_FILE_NAME={name.removesuffix('.msi')}"],
                              capture_output=True, text=True, check=False)
        newer = pathlib.Path(scratch) / name
        if made.returncode != 0 or not newer.is_file():
            steps.append(("the next version", [f"cpack made no {name}: {made.stdout[-400:]}"
                                               f"{made.stderr[-400:]}"]))
            newer = None
        status, _, err = wine.run("--start")
        if status != 0:
            steps.append(("wine", [f"the prefix does not start: {err[-400:]}"]))
            return report(steps)
        try:
            before = wine.path()
            for command, package, check in (
                    ("/i", msi, lambda: installed_faults(wine, version, publisher, files, before)),
                    ("/i", newer, lambda: installed_faults(wine, raised, publisher, files, before)),
                    ("/x", newer, lambda: removed_faults(wine, before))):
                if package is None:
                    continue
                # By its Windows path: msiexec takes /tmp/... for an option.
                status, out, err = wine.run("msiexec", command,
                                            "Z:" + str(package).replace("/", "\\"), "/qn")
                faults = [f"msiexec {command} {package.name} /qn exits with {status}: "
                          f"{(out + err)[-300:]!r}"] if status != 0 else check()
                steps.append((f"msiexec {command} {package.name}", faults))
                if faults:
                    # Each step starts from what the one before left.
                    break
        finally:
            wine.run("--stop")
    return report(steps)


def report(steps):
    failed = 0
    for step, faults in steps:
        for fault in faults:
            print(f"FAIL the installer, {step}: {fault}")
        failed += bool(faults)
    return summary("installer", len(steps), failed)


if __name__ == "__main__":
    sys.exit(main())
