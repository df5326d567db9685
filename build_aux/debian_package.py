#!/usr/bin/env python3
"""Makes the Debian package of a Linux release target from the files that CPack staged for its
archive, so that the package holds the archive's very program. Lays it out as Debian's policy
says: the program in /usr/bin, the manual page and the changelog (NEWS) compressed with
`gzip -9n`, the README and the copyright file (written by notices.py) in
/usr/share/doc/allowance, and lintian's overrides, each with why. dpkg-deb packs it, with every
file owned by root, dated by the sources' date and with mode 0755 or 0644.

Usage: debian_package.py --staged FOLDER --made MADE.JSON --copyright FILE --epoch SECONDS OUTPUT
"""

import argparse
import hashlib
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

from release import file_names

SYNOPSIS = "prints the total family allowance for a number of children"
LONG = """The program asks for the number of children in a family and prints the
total family allowance for it. Its texts are Greek written in plain ASCII
letters. It reads one number, answers once and ends. It uses nothing but the
standard streams and the exit status."""
# Tags of lintian that do not apply to this package, each with why; lintian reads them from the
# package itself.
OVERRIDES = {
    "shared-library-lacks-prerequisites":
        "The program is a static position-independent executable: it has no prerequisites, and "
        "only looks like a library.",
    "debian-changelog-file-missing-or-wrong-name":
        "The package is made from the release, not from a Debian source package, so it has no "
        "Debian changelog of its own: changelog.gz is the project's NEWS.",
    "syntax-error-in-debian-changelog":
        "changelog.gz is the project's NEWS, not a Debian changelog.",
}


def gzipped(source, target):
    """`gzip -9n`, which leaves the name and time of the file out, as Debian's policy asks."""
    with open(target, "wb") as out:
        subprocess.run(["gzip", "-9n", "-c", str(source)], stdout=out, check=True)


def control(made, installed_kib):
    # No Depends: the program is static, and needs no library, not even a C library.
    fields = {"Package": "allowance", "Version": file_names.debian_version(made["version"]),
              "Architecture": " ".join(made["facts"]["debian_arch"]),
              "Maintainer": made["maintainer"],
              "Installed-Size": str(installed_kib), "Section": "utils", "Priority": "optional",
              "Description": SYNOPSIS + "\n" + "\n".join(f" {line}" for line in
                                                         LONG.splitlines())}
    return "".join(f"{name}: {value}\n" for name, value in fields.items())


def lay_out(staged, copyright_file, root):
    doc = root / "usr/share/doc/allowance"
    for folder in ("usr/bin", "usr/share/man/man1", "usr/share/lintian/overrides"):
        (root / folder).mkdir(parents=True)
    doc.mkdir(parents=True)
    shutil.copyfile(staged / "bin/allowance", root / "usr/bin/allowance")
    gzipped(staged / "share/man/man1/allowance.1", root / "usr/share/man/man1/allowance.1.gz")
    gzipped(staged / "share/doc/allowance/NEWS", doc / "changelog.gz")
    shutil.copyfile(staged / "share/doc/allowance/README", doc / "README")
    shutil.copyfile(copyright_file, doc / "copyright")
    (root / "usr/share/lintian/overrides/allowance").write_text("".join(
        f"# {why}\nallowance: {tag}\n" for tag, why in OVERRIDES.items()))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--staged", type=pathlib.Path, required=True)
    parser.add_argument("--made", type=pathlib.Path, required=True)
    parser.add_argument("--copyright", type=pathlib.Path, required=True)
    parser.add_argument("--epoch", type=int, required=True)
    parser.add_argument("output", type=pathlib.Path)
    options = parser.parse_args()
    made = json.loads(options.made.read_text(encoding="utf-8"))
    with tempfile.TemporaryDirectory() as work:
        root = pathlib.Path(work) / "root"
        lay_out(options.staged, options.copyright, root)
        # As dpkg-gencontrol counts it: each file in whole KiB, and each folder one.
        entries = [path for path in root.rglob("*")]
        installed = sum(-(-path.stat().st_size // 1024) if path.is_file() else 1
                        for path in entries)
        (root / "DEBIAN").mkdir()
        (root / "DEBIAN/control").write_text(control(made, installed))
        # What `dpkg --verify` checks the installed files against.
        (root / "DEBIAN/md5sums").write_text("".join(
            f"{hashlib.md5(path.read_bytes()).hexdigest()}  {path.relative_to(root)}\n"
            for path in sorted(entries) if path.is_file()))
        for path in [root, *root.rglob("*")]:
            path.chmod(0o755 if path.is_dir() or path.name == "allowance" and
                       path.parent.name == "bin" else 0o644)
            os.utime(path, (options.epoch, options.epoch))
        # One thread of xz, whose output would otherwise follow the builder's processors.
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "--threads-max=1", "--build",
                        str(root), str(options.output)], check=True, stdout=subprocess.DEVNULL,
                       env=dict(os.environ, SOURCE_DATE_EPOCH=str(options.epoch)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
