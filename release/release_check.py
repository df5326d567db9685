#!/usr/bin/env python3
"""Checks a release as its users check it. Its record of the build is read back: each file that
SHA256SUMS lists, but the record itself, must be a package of the record under its file name, with
one SHA-256 checksum, the one that SHA256SUMS gives; the packages that it says each archive's
program holds must be those, and of those versions, that the archive's notices name; and every
Debian package that it names must have the version that dpkg says is installed. Each relation
must run its way (an archive links in a package, a package's tool builds an archive); each linked
package's licence must be the one its machine-readable copyright file gives all its files; and the
record must name, as tools of each archive, the packages of the programs that pack its format and
of those that its build's CMake cache names. Where the tree has
its history, the source archive must hold every file of the commit, which an export-ignore in
.gitattributes would leave out. The README's command that checks a download runs, for each Linux
archive, in a folder that holds that archive alone and the whole SHA256SUMS, and must say that the
archive is OK. README.txt's commands for Windows, which cannot run here, must ask for the zip that
SHA256SUMS lists, and for SHA-256, its algorithm.

Usage: release/release_check.py DIST README.md README.txt.in VERSION
       (DIST holds SHA256SUMS and allowance-VERSION.spdx.json)
"""

import argparse
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

from readmes import indented_blocks

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "build-aux"))
from debian_files import running_holders

ROOT = pathlib.Path(__file__).resolve().parent.parent
# The programs that make each kind of archive of the files, whatever build made them.
PACKERS = {".gz": ("tar", "gzip"), ".zip": ("zip",)}
# What CMake's cache names of the other tools that made an archive's bytes, where a build has them.
BUILD_TOOLS = ("CMAKE_CXX_COMPILER", "CMAKE_LINKER", "CMAKE_COMMAND", "CMAKE_MAKE_PROGRAM",
               "CMAKE_RC_COMPILER", "MANDOC_EXECUTABLE")


def listed(dist):
    """{file name: SHA-256} of SHA256SUMS."""
    return {name: summed for summed, name in
            (line.split("  ", 1) for line in (dist / "SHA256SUMS").read_text().splitlines())}


def record_faults(dist):
    sums = listed(dist)
    records = [name for name in sums if name.endswith(".spdx.json")]
    if len(records) != 1:
        return [f"SHA256SUMS lists {len(records)} records of the build, not one"]
    record = json.loads((dist / records[0]).read_text())
    files = {}
    for package in record.get("packages", []):
        if "packageFileName" in package:
            files.setdefault(package["packageFileName"], []).append(package.get("checksums"))
    found = []
    for name, summed in sums.items():
        if name == records[0]:
            continue
        wanted = [[{"algorithm": "SHA256", "checksumValue": summed}]]
        if name not in files:
            found.append(f"{records[0]} has no package for {name}, which SHA256SUMS lists")
        elif files[name] != wanted:
            found.append(f"{records[0]} gives {name} the checksums {files[name]}, where "
                         f"SHA256SUMS gives the SHA-256 {summed}")
    return found + package_faults(dist, record)


def notices(archive):
    """The (package, version) of each notice that the archive's NOTICES holds."""
    if archive.suffix == ".zip":
        with zipfile.ZipFile(archive) as zipped:
            (name,) = [name for name in zipped.namelist() if name.endswith("/NOTICES.txt")]
            text = zipped.read(name).decode()
    else:
        with tarfile.open(archive) as tarred:
            (member,) = [member for member in tarred.getmembers()
                         if member.name.endswith("/NOTICES")]
            text = tarred.extractfile(member).read().decode()
    return set(re.findall(r"^== (\S+) (\S+)\r?$", text, re.MULTILINE))


def declared_licence(package):
    """The licence that a Debian package's copyright file gives all its files, where the file is
    machine-readable, or None."""
    path = pathlib.Path(f"/usr/share/doc/{package.split(':')[0]}/copyright")
    text = path.read_text(encoding="utf-8") if path.is_file() else ""
    if not text.startswith("Format:"):
        return None
    every = re.search(r"^Files: \*\n(?:[^\n]+\n)*?License: ([^\n]+)", text, re.MULTILINE)
    return every[1].strip() if every else None


def tool_packages(archive_name):
    """The Debian packages of the programs that made the archive's bytes: those that pack its
    format, and those that its build's CMake cache names."""
    target = re.sub(r"^allowance-[^-]+-|\.(tar\.gz|zip)$", "", archive_name)
    cache = ROOT / "build" / target / "CMakeCache.txt"
    programs = list(PACKERS[pathlib.Path(archive_name).suffix])
    if cache.is_file():
        programs += [value for key, value in
                     re.findall(r"^(\w+):[A-Z]+=(.+)$", cache.read_text(), re.MULTILINE)
                     if key in BUILD_TOOLS and "NOTFOUND" not in value]
    paths = [shutil.which(program) or program for program in programs]
    return {(found or [f"no package, for {path}"])[0]
            for path, found in running_holders(paths).items()}


def package_faults(dist, record):
    packages = {package["SPDXID"]: package for package in record.get("packages", [])}
    relations = record.get("relationships", [])
    found = []
    # Each relation in its direction: an archive links in a package, a package's tool builds it.
    for relation in relations:
        kinds = {"STATIC_LINK": ("ARCHIVE", None), "BUILD_TOOL_OF": (None, "ARCHIVE")}.get(
            relation["relationshipType"])
        ends = [packages.get(relation[end], {}).get("primaryPackagePurpose")
                for end in ("spdxElementId", "relatedSpdxElement")]
        if kinds is not None and ends != list(kinds):
            found.append(f"the record says that {relation['spdxElementId']} "
                         f"{relation['relationshipType']} {relation['relatedSpdxElement']}, "
                         "the wrong way round")
    for archive_id, archive in packages.items():
        if archive.get("primaryPackagePurpose") != "ARCHIVE":
            continue
        linked_ids = [relation["relatedSpdxElement"] for relation in relations
                      if relation["spdxElementId"] == archive_id
                      and relation["relationshipType"] == "STATIC_LINK"]
        linked = {(packages[linked_id]["name"], packages[linked_id]["versionInfo"])
                  for linked_id in linked_ids}
        named = notices(dist / archive["packageFileName"])
        if linked != named:
            found.append(f"the record says that {archive['packageFileName']} holds the code of "
                         f"{sorted(linked)}, where its notices name {sorted(named)}")
        tools = {packages[relation["spdxElementId"]]["name"] for relation in relations
                 if relation["relatedSpdxElement"] == archive_id
                 and relation["relationshipType"] == "BUILD_TOOL_OF"
                 and relation["spdxElementId"] in packages}
        missing = tool_packages(archive["packageFileName"]) - tools
        if missing:
            found.append(f"the record names no tool of {' '.join(sorted(missing))} among those "
                         f"that made {archive['packageFileName']}")
        for linked_id in linked_ids:
            linked_package = packages[linked_id]
            licence = declared_licence(linked_package["name"])
            if licence is not None and linked_package.get("licenseDeclared") != licence:
                found.append(f"the record gives {linked_package['name']} the licence "
                             f"{linked_package.get('licenseDeclared')}, where its copyright "
                             f"file says {licence}")
    for package in packages.values():
        if package.get("supplier") != "Organization: Debian":
            continue
        installed = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package["name"]],
                                   capture_output=True, text=True, check=False).stdout
        if package["versionInfo"] != installed:
            found.append(f"the record gives {package['name']} the version "
                         f"{package['versionInfo']}, where dpkg says {installed or 'none'}")
    return found


def source_faults(dist, version):
    if not (ROOT / ".git").exists():
        return []
    committed = subprocess.run(["git", "-C", str(ROOT), "ls-tree", "-r", "-z", "--name-only",
                                "HEAD"], capture_output=True, text=True, check=True).stdout
    top = f"allowance-{version}/"
    with tarfile.open(dist / f"allowance-{version}.tar.gz") as tarred:
        held = {member.name.removeprefix(top) for member in tarred.getmembers()
                if not member.isdir()}
    missing = sorted(set(filter(None, committed.split("\0"))) - held)
    return [f"the source archive lacks files of the commit: {' '.join(missing)}"] if missing else []


def readme_faults(dist, readme):
    blocks = [block for block in indented_blocks(readme.read_text(encoding="ascii"))
              if block[0].startswith("sha256sum ")]
    if len(blocks) != 1:
        return [f"the README has {len(blocks)} blocks that check a download, not one"]
    found = []
    for name in sorted(listed(dist)):
        if "-linux-" not in name:
            continue
        with tempfile.TemporaryDirectory() as folder:
            for given in (name, "SHA256SUMS"):
                shutil.copy(dist / given, folder)
            # The README gives the words of the C locale, whatever the language of the builder.
            done = subprocess.run(["sh", "-e", "-c", "\n".join(blocks[0])], cwd=folder,
                                  env=dict(os.environ, LC_ALL="C"), capture_output=True,
                                  text=True, check=False)
        if done.returncode != 0 or done.stdout != f"{name}: OK\n":
            found.append(f"the README's {blocks[0]!r}, beside {name} alone, exits with "
                         f"{done.returncode} and says {(done.stdout + done.stderr)[:160]!r}")
    return found


def windows_faults(dist, text, version):
    text = text.replace("@PROJECT_VERSION@", version)
    zips = [name for name in listed(dist) if name.endswith(".zip")]
    found = []
    commands = re.findall(r"^    certutil -hashfile (\S+) (\S+)$", text, re.MULTILINE)
    commands += [(name, algorithm or "SHA256") for name, algorithm in
                 re.findall(r"^    Get-FileHash (\S+)(?: -Algorithm (\S+))?$", text, re.MULTILINE)]
    if len(commands) != 2:
        found.append(f"README.txt has {len(commands)} commands that sum a download, not certutil's "
                     "and Get-FileHash's")
    for name, algorithm in commands:
        if [name] != zips or algorithm.upper() != "SHA256":
            found.append(f"README.txt sums {name} with {algorithm}, where SHA256SUMS gives the "
                         f"SHA-256 of {' '.join(zips)}")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    for name in ("dist", "readme", "text", "version"):
        parser.add_argument(name)
    options = parser.parse_args()
    dist, readme, text, version = (pathlib.Path(options.dist), options.readme, options.text,
                                   options.version)
    found = record_faults(dist) + source_faults(dist, version)
    found += readme_faults(dist, pathlib.Path(readme))
    found += windows_faults(dist, pathlib.Path(text).read_text(encoding="ascii"), version)
    for fault in found:
        print(f"release_check: {fault}", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
