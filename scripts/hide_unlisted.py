#!/usr/bin/env python3
"""Runs a command as on a bare Debian machine where .ci/run has installed what scripts/packages.sh
lists and nothing else: every program and Python module of an installed Debian package that is
neither listed, nor needed by one that is (Depends, Pre-Depends), nor essential or required is
hidden. A hidden program is an empty file without execute permission, bind-mounted over it in a
mount namespace of the command's own, so that neither a shell nor CMake's find_program finds it; a
hidden module, one whose import fails as that of a module that is not there. The tree and the rest
of the machine are as they are.

Usage: python3 -m scripts.hide_unlisted COMMAND...   (as root, or where user namespaces are allowed)
"""

import argparse
import ctypes
import os
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
BINARIES = ("/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/", "/usr/games/")
# Where Debian's Python finds the modules of Debian's packages.
MODULES = "/usr/lib/python3/dist-packages/"
FIELDS = ("Package", "Essential", "Priority", "Depends", "Pre-Depends", "Provides")
MS_BIND = 4096


def installed():
    """{package name: {field: value}} of what dpkg has installed, each architecture's as one."""
    shown = "\t".join(f"${{{field}}}" for field in FIELDS) + "\t${db:Status-Abbrev}\n"
    said = subprocess.run(["dpkg-query", "-W", f"-f={shown}"], capture_output=True, text=True,
                          check=True).stdout
    found = {}
    for line in said.splitlines():
        *values, status = line.split("\t")
        if status.startswith("ii"):
            fields = found.setdefault(values[0], dict.fromkeys(FIELDS, ""))
            for field, value in zip(FIELDS, values):
                fields[field] = f"{fields[field]}, {value}" if fields[field] else value
    return found


def names(relation):
    """The packages that a Depends field names, each alternative among them."""
    return set(re.findall(r"(?:^|[,|])\s*([a-z0-9][a-z0-9+.-]*)", relation))


def needed(packages, listed):
    """The listed packages, the essential and required ones, and all that they need."""
    providers = {}
    for name, fields in packages.items():
        for provided in names(fields["Provides"]):
            providers.setdefault(provided, set()).add(name)
    wanted = set(listed) | {name for name, fields in packages.items()
                            if fields["Essential"] == "yes" or fields["Priority"] == "required"}
    found = set()
    while wanted:
        name = wanted.pop()
        for real in ({name} & packages.keys()) | providers.get(name, set()):
            if real not in found:
                found.add(real)
                fields = packages[real]
                wanted |= names(fields["Depends"] + "," + fields["Pre-Depends"])
    return found


def hidden(packages, kept):
    """The programs of the packages that are not kept, and their Python modules: programs that are
    regular files, or links to a file of their own package (lintian's), but not links that may
    lead to a kept package's; modules that no kept package has files in. dpkg lists each
    package's files in its info folder, by the package's name, and its architecture where
    several may be installed."""
    programs, modules, kept_modules = set(), set(), set()
    for listing in pathlib.Path("/var/lib/dpkg/info").glob("*.list"):
        keep = listing.stem.split(":")[0] in kept
        files = listing.read_text(encoding="utf-8", errors="replace").splitlines()
        for path in files:
            if path.startswith(MODULES) and path != MODULES:
                (kept_modules if keep else modules).add(
                    MODULES + path[len(MODULES):].split("/")[0])
            elif not keep and path.startswith(BINARIES) and os.path.isfile(path) \
                    and os.access(path, os.X_OK) and (not os.path.islink(path) or
                                                      os.path.realpath(path) in files):
                programs.add(os.path.realpath(path))
    return programs | {path for path in modules - kept_modules if os.path.exists(path)}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", nargs=argparse.REMAINDER, help="the command and its arguments")
    if not parser.parse_args().command:
        parser.error("give the command to run")
    if "BARE_MACHINE_USER" not in os.environ:
        # Others mount as root of a user namespace of their own, and run the command as
        # themselves again, in one inside it.
        user = [] if os.geteuid() == 0 else ["--map-root-user"]
        os.environ["BARE_MACHINE_USER"] = f"{os.geteuid()}:{os.getegid()}"
        os.execvp("unshare", ["unshare", *user, "--mount", "--propagation", "private",
                              sys.executable, __file__, *sys.argv[1:]])
    uid, gid = os.environ.pop("BARE_MACHINE_USER").split(":")
    command = sys.argv[1:]
    if uid != "0":
        command = ["unshare", "--user", f"--map-user={uid}", f"--map-group={gid}", *command]
    listed = subprocess.run([str(ROOT / "scripts" / "packages.sh")], capture_output=True,
                            text=True, check=True).stdout.split()
    packages = installed()
    # A listed package of a foreign architecture is listed by its name.
    paths = hidden(packages, needed(packages, [name.split(":")[0] for name in listed]))
    libc = ctypes.CDLL(None, use_errno=True)
    with tempfile.TemporaryDirectory() as hiders:
        # An empty file for a program or a library; for a module, one whose import fails as that
        # of a module that is not there, so that code which does without it where it is missing
        # does so here too. Others may read them, as the files they hide.
        hiders = pathlib.Path(hiders)
        blank, module, package = hiders / "blank", hiders / "module.py", hiders / "package"
        package.mkdir()
        blank.touch()
        for missing in (module, package / "__init__.py"):
            missing.write_text('raise ImportError("not installed on a bare machine")\n')
        for hider in (hiders, package):
            hider.chmod(0o755)
        for hider in (blank, module, package / "__init__.py"):
            hider.chmod(0o644)
        for path in sorted(paths):
            over = package if os.path.isdir(path) else module if path.endswith(".py") else blank
            if libc.mount(str(over).encode(), path.encode(), None, MS_BIND, None) != 0:
                raise OSError(ctypes.get_errno(), f"cannot hide {path}")
        return subprocess.run(command, check=False).returncode


if __name__ == "__main__":
    sys.exit(main())
