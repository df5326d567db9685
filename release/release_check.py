#!/usr/bin/env python3
"""Checks a release as its users check it. Its record of the build is read back: each file that
SHA256SUMS lists, but the record itself, must be a package of the record under its file name, with
one SHA-256 checksum, the one that SHA256SUMS gives; the packages that it says each archive's
program holds must be those, and of those versions, that the archive's notices name (a Debian
package's copyright file); and every
Debian package that it names must have the version that dpkg says is installed. Every field that
it writes must keep SPDX 2.3's rules (SPDX_RULES), and each relation must run its way (RELATIONS);
each linked package's licence must be the one its machine-readable copyright file gives all its
files; and the record must name, as tools of each archive, the packages of the programs that its
build states made it. Where the tree has
its history, the source archive must hold every file of the commit, which an export-ignore in
.gitattributes would leave out. The README's command that checks a download runs, for each Linux
archive and Debian package, in a folder that holds that file alone and the whole SHA256SUMS,
and must say that it is OK. README.txt's commands for Windows, which cannot run here,
certutil's and Get-FileHash's, must each ask for every Windows file that SHA256SUMS lists, the
zip and the installer, and for SHA-256, its algorithm.

Usage: python3 -m release.release_check DIST README.md README.txt.in VERSION
       (DIST holds SHA256SUMS and allowance-VERSION.spdx.json)
"""

import argparse
import fnmatch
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

from release import file_names
from release import made
from release.readmes import indented_blocks

from build_aux.debian_files import installed, running_holders

ROOT = pathlib.Path(__file__).resolve().parent.parent


def listed(dist):
    """{file name: SHA-256} of SHA256SUMS."""
    return {name: summed for summed, name in
            (line.split("  ", 1) for line in (dist / file_names.SUMS).read_text().splitlines())}


# SPDX 2.3's rule for each field that the record writes, named by the number of its clause: (the
# rule, where the field is, the field, whether it is required, the form of its value). A list's
# form is its items'.
DATE = r"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z"
LICENCE = r"NONE|NOASSERTION|\(?[A-Za-z0-9.+-]+(?: (?:WITH|AND|OR) \(?[A-Za-z0-9.+-]+\)?)*\)?"
SPDX_ID = r"SPDXRef-[A-Za-z0-9.-]+"
SPDX_RULES = [
    ("6.1 SPDX version: SPDX-2.3", "document", "spdxVersion", True, r"SPDX-2\.3"),
    ("6.2 data license: CC0-1.0", "document", "dataLicense", True, r"CC0-1\.0"),
    ("6.3 SPDX identifier: SPDXRef-DOCUMENT", "document", "SPDXID", True, r"SPDXRef-DOCUMENT"),
    ("6.4 document name: required", "document", "name", True, r".+"),
    ("6.5 SPDX document namespace: an absolute URI without #", "document", "documentNamespace",
     True, r"[A-Za-z][A-Za-z0-9+.-]*:[^#\s]+"),
    ("6.8 creator: one or more, each Person:, Organization: or Tool:", "creationInfo",
     "creators", True, r"(?:Person|Organization|Tool): .+"),
    ("6.9 created: YYYY-MM-DDThh:mm:ssZ, in UTC", "creationInfo", "created", True, DATE),
    ("7.1 package name: required", "package", "name", True, r".+"),
    ("7.2 package SPDX identifier: SPDXRef- and letters, digits, . or -", "package", "SPDXID",
     True, SPDX_ID),
    ("7.3 package version: text", "package", "versionInfo", False, r".+"),
    ("7.4 package file name: text", "package", "packageFileName", False, r".+"),
    ("7.5 package supplier: Person:, Organization: or NOASSERTION", "package", "supplier", False,
     r"(?:Person|Organization): .+|NOASSERTION"),
    ("7.7 package download location: a URL, NONE or NOASSERTION", "package", "downloadLocation",
     True, r"NONE|NOASSERTION|\S+:\S+"),
    ("7.8 files analysed: true or false", "package", "filesAnalyzed", False, bool),
    ("7.10 package checksum algorithm: one that SPDX names", "checksum", "algorithm", True,
     r"SHA1|SHA224|SHA256|SHA384|SHA512|SHA3-256|SHA3-384|SHA3-512|BLAKE2b-256|BLAKE2b-384|"
     r"BLAKE2b-512|BLAKE3|MD2|MD4|MD5|MD6|ADLER32"),
    ("7.10 package checksum value: lower-case hexadecimal", "checksum", "checksumValue", True,
     r"[0-9a-f]+"),
    ("7.12 source information: text", "package", "sourceInfo", False, r".+"),
    ("7.13 concluded license: an SPDX expression, NONE or NOASSERTION", "package",
     "licenseConcluded", False, LICENCE),
    ("7.15 declared license: an SPDX expression, NONE or NOASSERTION", "package",
     "licenseDeclared", False, LICENCE),
    ("7.17 copyright text: text, NONE or NOASSERTION", "package", "copyrightText", False, r".+"),
    ("7.24 primary package purpose: one that SPDX names", "package", "primaryPackagePurpose",
     False, r"APPLICATION|FRAMEWORK|LIBRARY|CONTAINER|OPERATING-SYSTEM|DEVICE|FIRMWARE|SOURCE|"
     r"ARCHIVE|FILE|INSTALL|OTHER"),
    ("7.26 built date: YYYY-MM-DDThh:mm:ssZ, in UTC", "package", "builtDate", False, DATE),
    ("11.1 relationship: from an SPDX identifier of the document", "relationship",
     "spdxElementId", True, SPDX_ID),
    ("11.1 relationship: to an SPDX identifier of the document", "relationship",
     "relatedSpdxElement", True, SPDX_ID),
]
# What each relation that the record writes means, in the words of SPDX 2.3's clause 11, and so
# what each of its ends must be: the document, an archive, a Debian package or an installer of
# the program (INSTALL) or the source archive (their primary purpose), the sources that the
# release was made of, or a Debian package of what made it.
RELATIONS = {
    "DESCRIBES": ("A describes B", {"document"}, {"ARCHIVE", "INSTALL", "SOURCE"}),
    "GENERATED_FROM": ("A was generated from B", {"ARCHIVE", "INSTALL", "SOURCE"}, {"sources"}),
    "STATIC_LINK": ("A statically links to B", {"ARCHIVE", "INSTALL"}, {"Debian package"}),
    "BUILD_TOOL_OF": ("A is a build tool of B", {"Debian package"}, {"ARCHIVE", "INSTALL"}),
}


def role(element):
    """What an element of the record is, as RELATIONS names its ends."""
    if element.get("SPDXID") == "SPDXRef-DOCUMENT":
        return "document"
    if "primaryPackagePurpose" in element:
        return element["primaryPackagePurpose"]
    if element.get("supplier") == "Organization: Debian":
        return "Debian package"
    return "sources" if "sourceInfo" in element else "something else"


def spdx_faults(record):
    """Where the record breaks a rule of SPDX_RULES or RELATIONS, naming the rule."""
    packages = record.get("packages", [])
    places = {"document": [record], "creationInfo": [record.get("creationInfo", {})],
              "package": packages,
              "checksum": [checksum for package in packages
                           for checksum in package.get("checksums", [])],
              "relationship": record.get("relationships", [])}
    found = []
    for rule, where, field, required, form in SPDX_RULES:
        for place in places[where]:
            named = " ".join(filter(None, (where, place.get("SPDXID"))))
            if field not in place:
                if required:
                    found.append(f"the record's {named} has no {field}: SPDX 2.3 {rule}")
                continue
            values = place[field] if isinstance(place[field], list) else [place[field]]
            wrong = [value for value in values if not (
                isinstance(value, bool) if form is bool else
                isinstance(value, str) and re.fullmatch(form, value))]
            if wrong or not values:
                found.append(f"the record's {named} gives {field} {place[field]!r}: SPDX 2.3 "
                             f"{rule}")
    ids = [package.get("SPDXID") for package in packages] + [record.get("SPDXID")]
    found += [f"the record gives {spdx_id} to {ids.count(spdx_id)} elements: SPDX 2.3 7.2 "
              "package SPDX identifier: unique within the document"
              for spdx_id in sorted({spdx_id for spdx_id in ids if ids.count(spdx_id) > 1})]
    elements = {element.get("SPDXID"): element for element in [record] + packages}
    for relation in record.get("relationships", []):
        kind, ends = relation.get("relationshipType"), [
            relation.get(end) for end in ("spdxElementId", "relatedSpdxElement")]
        if kind not in RELATIONS:
            found.append(f"the record relates {ends[0]} to {ends[1]} as {kind}, which "
                         "RELATIONS does not name")
            continue
        meaning, sources, targets = RELATIONS[kind]
        if any(end not in elements for end in ends):
            found.append(f"the record's relation {ends[0]} {kind} {ends[1]} names an element "
                         "that it does not hold: SPDX 2.3 11.1 relationship")
        elif role(elements[ends[0]]) not in sources or role(elements[ends[1]]) not in targets:
            found.append(f"the record says that {ends[0]} {kind} {ends[1]}, the wrong way round: "
                         f"SPDX 2.3 11.1 {kind}, {meaning}, where A is "
                         f"{' or '.join(sorted(sources))} and B {' or '.join(sorted(targets))}")
    return found


def record_faults(dist):
    sums = listed(dist)
    records = [name for name in sums if fnmatch.fnmatchcase(name, file_names.record("*"))]
    if len(records) != 1:
        return [f"{file_names.SUMS} lists {len(records)} records of the build, not one"]
    record = json.loads((dist / records[0]).read_text())
    spdx = spdx_faults(record)
    if spdx:
        return spdx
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
            found.append(f"{records[0]} has no package for {name}, which {file_names.SUMS} "
                         "lists")
        elif files[name] != wanted:
            found.append(f"{records[0]} gives {name} the checksums {files[name]}, where "
                         f"{file_names.SUMS} gives the SHA-256 {summed}")
    return found + package_faults(dist, record)


def notices(archive):
    """The (package, version) of each notice that the archive's or the installer's NOTICES
    holds, or that a Debian package's copyright file names as the code that its program holds."""
    if archive.suffix == ".deb":
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(["dpkg-deb", "-x", str(archive), folder], check=True)
            text = (pathlib.Path(folder) / "usr/share/doc/allowance/copyright").read_text()
        held = re.search(r"^Comment: .*linked into it as Debian built them: (.*)\.$", text,
                         re.MULTILINE)
        return {tuple(named.split(" ")) for named in held[1].split(", ")} if held else set()
    if archive.suffix == ".msi":
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(["msiextract", "-C", folder, str(archive)], capture_output=True,
                           check=True)
            (path,) = pathlib.Path(folder).rglob("NOTICES.txt")
            text = path.read_text(encoding="utf-8-sig")
    elif archive.suffix == ".zip":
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


def maker(archive_name):
    """(the build that states that it makes the file, what its made.json states, the file's row
    there), or None."""
    makers = [(stated.parent, facts, file) for stated in (ROOT / "build").glob("*/made.json")
              for facts in [made.read(stated.parent)] for file in facts["files"]
              if pathlib.Path(file["path"]).name == archive_name]
    return makers[0] if len(makers) == 1 else None


def ran(build):
    """The compiler and the linker that really made the program: the driver of the build's link
    rule, which Ninja ran, and the linker that the driver itself says that it runs."""
    rules = (build / "CMakeFiles" / "rules.ninja").read_text(encoding="utf-8")
    drivers = set(re.findall(r"^rule CXX_EXECUTABLE_LINKER__allowance_\w+\n  command = "
                             r"(?:\$PRE_LINK && )?(\S+)", rules, re.MULTILINE))
    found = []
    for driver in drivers:
        linker = subprocess.run([driver, "-print-prog-name=ld"], capture_output=True, text=True,
                                check=False).stdout.strip()
        found += [driver, shutil.which(linker) or linker]
    return found or ["no link rule"]


def tool_packages(archive_name):
    """The Debian packages of the programs that made the archive's bytes: the packers and tools
    that the build that made it states in its made.json, and the compiler and linker that ran."""
    found = maker(archive_name)
    if found is None:
        return {f"no build of {archive_name}"}
    build, facts, file = found
    paths = [shutil.which(program) or program for program in made.tools(facts, file)]
    return {(found or [f"no package, for {path}"])[0]
            for path, found in running_holders(paths + ran(build)).items()}


def linked_licences(archive_name):
    """Each linked package's licence, as build_aux/notices.py found it for the build's
    components.json: from the copyright file, or GCC's runtime's own words."""
    found = maker(archive_name)
    components = json.loads((found[0] / "components.json").read_text()) if found else {}
    return {component["package"]: component["license"]
            for component in components.get("linked", [])}


def package_faults(dist, record):
    packages = {package["SPDXID"]: package for package in record.get("packages", [])}
    relations = record.get("relationships", [])
    found = []
    for archive_id, archive in packages.items():
        if archive.get("primaryPackagePurpose") not in ("ARCHIVE", "INSTALL"):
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
        found_licences = linked_licences(archive["packageFileName"])
        for linked_id in linked_ids:
            linked_package = packages[linked_id]
            licence = declared_licence(linked_package["name"])
            noticed = found_licences.get(linked_package["name"], "NOASSERTION")
            if licence is None and linked_package.get("licenseDeclared") != (
                    noticed if re.fullmatch(LICENCE, noticed) else "NOASSERTION"):
                found.append(f"the record gives {linked_package['name']} the licence "
                             f"{linked_package.get('licenseDeclared')}, where notices.py found "
                             f"{found_licences.get(linked_package['name'])}")
            if licence is not None and linked_package.get("licenseDeclared") != licence:
                found.append(f"the record gives {linked_package['name']} the licence "
                             f"{linked_package.get('licenseDeclared')}, where its copyright "
                             f"file says {licence}")
    for package in packages.values():
        if package.get("supplier") != "Organization: Debian":
            continue
        version = installed(package["name"], "Version")
        if package["versionInfo"] != version:
            found.append(f"the record gives {package['name']} the version "
                         f"{package['versionInfo']}, where dpkg says {version or 'none'}")
    return found


def source_faults(dist, version):
    if not (ROOT / ".git").exists():
        return []
    committed = subprocess.run(["git", "-C", str(ROOT), "ls-tree", "-r", "-z", "--name-only",
                                "HEAD"], capture_output=True, text=True, check=True).stdout
    top = f"{file_names.top(version)}/"
    with tarfile.open(dist / file_names.source(version)) as tarred:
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
        if "-linux-" not in name and not fnmatch.fnmatchcase(name, file_names.deb("*", "*")):
            continue
        with tempfile.TemporaryDirectory() as folder:
            for given in (name, file_names.SUMS):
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
    windows = sorted(name for name in listed(dist) if name.endswith((".zip", ".msi")))
    if not windows:
        # A release of Linux targets alone: README.txt ships in no file of it.
        return []
    found = []
    certutil = re.findall(r"^    certutil -hashfile (\S+) (\S+)$", text, re.MULTILINE)
    get_filehash = [(name, algorithm or "SHA256") for name, algorithm in
                    re.findall(r"^    Get-FileHash (\S+)(?: -Algorithm (\S+))?$", text,
                               re.MULTILINE)]
    for tool, commands in (("certutil", certutil), ("Get-FileHash", get_filehash)):
        if sorted(name for name, _ in commands) != windows:
            found.append(f"README.txt sums {' '.join(name for name, _ in commands) or 'nothing'} "
                         f"with {tool}, where {file_names.SUMS} lists {' '.join(windows)}")
        for name, algorithm in commands:
            if algorithm.upper() != "SHA256":
                found.append(f"README.txt sums {name} with {algorithm}, where "
                             f"{file_names.SUMS} gives its SHA-256")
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
