"""Checks a Linux target's Debian package as Debian's tools and users see it: its control fields
(dpkg-deb -f), its layout (dpkg-deb -c), that its program, manual page, README and changelog are
the archive's, the page and changelog compressed with `gzip -9n`, that its copyright file names
the code of others that the archive's NOTICES names, and that lintian reports no error and no
warning. Where the package is for this machine's architecture, it is tried as a user would, as
root, in a scratch root of its own with the real apt and dpkg: the README's install, the
program, `man`, `dpkg -L`, an upgrade to the next version, then a removal and the README's purge,
which must leave no file or folder of it."""

import argparse
import gzip
import json
import os
import pathlib
import re
import subprocess
import sys
import tarfile
import tempfile

from tests.dialogue import SAMPLE_ANSWER, SAMPLE_INPUT
from release import file_names
from tests import harness
from tests.harness import summary
from release.readmes import indented_blocks

DOC = "usr/share/doc/allowance"
# Each file of the package, and where it comes from in the archive (None: the package's own).
LAYOUT = {"usr/bin/allowance": "bin/allowance",
          "usr/share/man/man1/allowance.1.gz": "share/man/man1/allowance.1",
          f"{DOC}/README": "share/doc/allowance/README",
          f"{DOC}/changelog.gz": "share/doc/allowance/NEWS",
          f"{DOC}/copyright": None,
          "usr/share/lintian/overrides/allowance": None}
FIELDS = ("Package", "Version", "Architecture", "Maintainer", "Installed-Size", "Section",
          "Priority", "Description")


def dpkg_deb(*words):
    return subprocess.run(["dpkg-deb", *words], capture_output=True, text=True, check=True,
                          timeout=harness.TIMEOUT).stdout


def field_faults(deb, made):
    said = dpkg_deb("-f", str(deb))
    fields = dict(re.findall(r"^(\S+): (.*)$", said, re.MULTILINE))
    wanted = {"Package": "allowance", "Version": file_names.debian_version(made["version"]),
              "Architecture": " ".join(made["facts"]["debian_arch"]),
              "Maintainer": made["maintainer"]}
    faults = [f"{deb.name} has {name} {fields.get(name)!r}, not {value!r}"
              for name, value in wanted.items() if fields.get(name) != value]
    faults += [f"{deb.name} has no {name} field" for name in FIELDS if name not in fields]
    # The program is static: it needs nothing, and a Depends would only make apt fetch more.
    faults += [f"{deb.name} has a {name} field, but its program is static" for name in fields
               if name in ("Depends", "Pre-Depends", "Recommends")]
    if not re.fullmatch(r"[0-9]+", fields.get("Installed-Size", "")):
        faults.append(f"{deb.name}'s Installed-Size is not a number of KiB")
    if not re.search(r"^Description: \S.*\n(?: \S.*\n)+", said, re.MULTILINE):
        faults.append(f"{deb.name}'s Description has no synopsis and long text")
    return faults


def layout_faults(deb):
    listed = dpkg_deb("-c", str(deb)).splitlines()
    faults = [f"{deb.name} holds {line.split()[-1]}, owned by {line.split()[1]}, not root/root"
              for line in listed if line.split()[1] != "root/root"]
    files = {line.split()[-1].removeprefix("./") for line in listed if line.startswith("-")}
    faults += [f"{deb.name} holds {name}, outside /usr" for name in sorted(files)
               if not name.startswith("usr/")]
    if files != set(LAYOUT):
        faults.append(f"{deb.name} holds {sorted(files)}, not {sorted(LAYOUT)}")
    return faults


def gzip_faults(name, data):
    # gzip's header: no file name (flag 8), no time, and the mark of its best compression (2).
    if data[:2] != b"\x1f\x8b" or data[3] & 8 or data[4:8] != bytes(4) or data[8] != 2:
        return [f"{name} is not compressed with gzip -9n"]
    return []


def content_faults(deb, archive, notices_named):
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["dpkg-deb", "-x", str(deb), folder], check=True, timeout=harness.TIMEOUT)
        held = {name: (pathlib.Path(folder) / name).read_bytes() for name in LAYOUT
                if (pathlib.Path(folder) / name).is_file()}
    faults = []
    with tarfile.open(archive) as tarred:
        top = tarred.getmembers()[0].name.split("/")[0]
        for name, source in LAYOUT.items():
            if source is None or name not in held:
                continue
            data = held[name]
            if name.endswith(".gz"):
                faults += gzip_faults(name, data)
                data = gzip.decompress(data) if data[:2] == b"\x1f\x8b" else data
            if data != tarred.extractfile(f"{top}/{source}").read():
                faults.append(f"{deb.name}'s {name} is not the archive's {source}")
    copyright_text = held.get(f"{DOC}/copyright", b"").decode()
    if not copyright_text.startswith("Format: https://www.debian.org/doc/packaging-manuals/"
                                     "copyright-format/1.0/"):
        faults.append(f"{deb.name}'s copyright file is not in Debian's machine-readable format")
    faults += [f"{deb.name}'s copyright file does not name {package} {version}, whose code the "
               "archive's NOTICES says the program holds" for package, version in notices_named
               if f"{package} {version}" not in copyright_text]
    return faults


def lintian(deb, scratch):
    """lintian, started before the install: it takes the longest, and runs beside it. It leaves
    files of its own in its TMPDIR, which is `scratch`."""
    return subprocess.Popen(["lintian", "--fail-on", "error,warning", str(deb)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=dict(os.environ, TMPDIR=scratch))


def lintian_faults(deb, started):
    out, err = started.communicate(timeout=harness.TIMEOUT)
    tags = [line for line in out.splitlines() if line[:2] in ("E:", "W:")]
    if started.returncode != 0 or tags:
        return [f"lintian on {deb.name}: {line}" for line in tags or [out + err]]
    return []


def readme_commands(readme):
    """The README's blocks of apt's commands: (the install's, the purge's), each a list of lines,
    and what is wrong with them."""
    blocks = [block for block in indented_blocks(readme.read_text(encoding="ascii"))
              if block[0].startswith("sudo apt ")]
    install = [block for block in blocks if block[0].startswith("sudo apt install ")]
    purge = [block for block in blocks if block[0].startswith("sudo apt purge ")]
    faults = []
    named = f"sudo apt install ./{file_names.deb('VERSION', 'ARCH')}"
    if len(install) != 1 or install[0][0] != named:
        faults.append(f"the README has no one block that begins {named!r}")
    if len(purge) != 1 or purge[0] != ["sudo apt purge allowance"]:
        faults.append("the README has no one block 'sudo apt purge allowance'")
    return (install[:1] or [[]])[0], (purge[:1] or [[]])[0], faults


def next_version(deb, folder):
    """The same package, one Debian revision on: what an upgrade installs over it."""
    tree = folder / "next"
    subprocess.run(["dpkg-deb", "-R", str(deb), str(tree)], check=True, timeout=harness.TIMEOUT)
    control = tree / "DEBIAN/control"
    control.write_text(re.sub(r"^Version: (.*)$", r"Version: \1.1", control.read_text(),
                              flags=re.MULTILINE))
    upgrade = folder / "next.deb"
    dpkg_deb("--root-owner-group", "--build", str(tree), str(upgrade))
    return upgrade


# What a root needs for dpkg and apt, which are not part of the program's files.
PACKAGING = ("var/lib/dpkg", "var/log", "var/cache/apt", "var/lib/apt", "etc/apt")


def tree(root):
    """Every file and folder under root but those of dpkg and apt."""
    return {str(path.relative_to(root)) for path in root.rglob("*")
            if not str(path.relative_to(root)).startswith(PACKAGING)}


def scratch_root(folder):
    """A root with an empty package database, and apt's configuration for it: apt reads no file
    of this machine's own, and dpkg works in the root without a chroot. It answers yes where apt
    asks, as the user does."""
    root = folder / "root"
    for made in ("var/lib/dpkg/info", "var/lib/dpkg/updates", "var/log",
                 "var/cache/apt/archives/partial", "var/lib/apt/lists/partial",
                 "etc/apt/apt.conf.d", "etc/apt/preferences.d", "etc/apt/sources.list.d"):
        (root / made).mkdir(parents=True)
    (root / "var/lib/dpkg/status").write_text("")
    config = folder / "apt.conf"
    config.write_text(f'Dir "{root}/";\nDir::State::status "{root}/var/lib/dpkg/status";\n'
                      f'DPkg::Options {{ "--root={root}"; "--log={root}/var/log/dpkg.log"; }};\n'
                      'APT::Get::Assume-Yes "true";\nDebug::NoLocking "true";\n')
    return root, dict(os.environ, APT_CONFIG=str(config))


def installed_faults(deb, emulator, man, readme):
    """The README's install, then the program, `man`, `dpkg -L`, an upgrade, a removal and the
    README's purge, in a scratch root, as root, with the real apt and dpkg."""
    install, purge, faults = readme_commands(readme)
    with tempfile.TemporaryDirectory() as work:
        folder = pathlib.Path(work)
        root, environment = scratch_root(folder)
        empty = tree(root)
        version, arch = re.fullmatch(r"allowance_(.*)-[^-]*_(.*)\.deb", deb.name).groups()
        (folder / deb.name).symlink_to(deb.resolve())

        def run(command):
            # As root already, as the README's sudo makes its commands.
            command = command.removeprefix("sudo ").replace("VERSION", version).replace(
                "ARCH", arch)
            done = subprocess.run(["sh", "-c", command], cwd=folder, env=environment,
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                  timeout=harness.TIMEOUT, check=False)
            if done.returncode != 0:
                faults.append(f"`{command}` failed: {(done.stdout + done.stderr).strip()}")
            return done.stdout

        run(install[0] if install else "false")
        status, out, _ = harness.run([*emulator, str(root / "usr/bin/allowance")], SAMPLE_INPUT)
        if (status, out) != (0, harness.PROMPT + SAMPLE_ANSWER):
            faults.append(f"the installed allowance answers {out!r}, status {status}")
        shown = subprocess.run([man, "-P", "cat", "allowance"], capture_output=True, text=True,
                               env=dict(os.environ, MANPATH=str(root / "usr/share/man"),
                                        MANWIDTH="80"), timeout=harness.TIMEOUT, check=False)
        if shown.returncode != 0 or "allowance" not in shown.stdout:
            faults.append(f"man allowance shows no page: {shown.stderr.strip()}")
        missing = {f"/{name}" for name in LAYOUT} - set(run(f"dpkg --root={root} -L allowance")
                                                       .split())
        if missing:
            faults.append(f"dpkg -L allowance lists no {' '.join(sorted(missing))}")
        run(f"apt install ./{next_version(deb, folder).name}")
        said = run(f"dpkg-query --admindir={root}/var/lib/dpkg -W -f='${{Version}} ${{Status}}' "
                   "allowance")
        if not said.endswith(".1 install ok installed"):
            faults.append(f"the next version did not install as an upgrade: dpkg says {said!r}")
        run("apt remove allowance")
        left = tree(root) - empty
        # A package without configuration files is gone once removed: the purge is of one that is
        # installed again.
        run(install[0] if install else "false")
        run(purge[0] if purge else "false")
        left |= tree(root) - empty
        if left:
            faults.append(f"removing and purging {deb.name} left {' '.join(sorted(left))}")
    return faults


def failures(checks):
    """How many of `checks` find faults, each printed."""
    failed = 0
    for check in checks:
        faults = check()
        for fault in faults:
            print(f"FAIL: {fault}")
        failed += bool(faults)
    return failed


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--archive", type=pathlib.Path, required=True)
    parser.add_argument("--made", type=pathlib.Path, required=True)
    parser.add_argument("--notices", type=pathlib.Path, required=True)
    parser.add_argument("--man", required=True)
    parser.add_argument("--readme", type=pathlib.Path, required=True)
    parser.add_argument("deb", type=pathlib.Path)
    parser.add_argument("emulator", nargs="*")
    options = parser.parse_args()
    made = json.loads(options.made.read_text(encoding="utf-8"))
    notices_named = re.findall(r"^== (\S+) (\S+)$", options.notices.read_text(), re.MULTILINE)
    checks = [lambda: field_faults(options.deb, made), lambda: layout_faults(options.deb),
              lambda: content_faults(options.deb, options.archive, notices_named)]
    failed = failures(checks)
    if failed:
        # The package's own files first: with them wrong, the install and lintian, seconds each,
        # would tell of the same faults again.
        print("deb: the install and lintian wait until the faults above are mended")
        return summary("deb", len(checks), failed)
    native = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                            check=True).stdout.strip()
    with tempfile.TemporaryDirectory() as scratch:
        started = lintian(options.deb, scratch)
        later = []
        if " ".join(made["facts"]["debian_arch"]) == native and os.geteuid() == 0:
            later.append(lambda: installed_faults(options.deb, options.emulator, options.man,
                                                  options.readme))
        later.append(lambda: lintian_faults(options.deb, started))
        failed = failures(later)
    return summary("deb", len(checks) + len(later), failed)


if __name__ == "__main__":
    sys.exit(main())
