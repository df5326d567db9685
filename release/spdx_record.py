#!/usr/bin/env python3
"""Writes the release's record of its build, as SPDX 2.3 JSON: the sources (the commit, the
version and SOURCE_DATE_EPOCH) and the source archive's SHA-256, and for each file that a
target's build made (made.json), such as its archive, its Debian package or its installer, its
SHA-256, the Debian packages whose code its program holds (package, version, licence), and the
Debian packages of the tools that made its bytes. What each file holds and was made with is what
its build wrote in components.json. Every file is in the folder of the source archive.

Usage: python3 -m release.spdx_record RECORD SOURCE-ARCHIVE VERSION TARGET...
       (run from the top of the tree; each target's build folder is build/TARGET)
"""

import argparse
import datetime
import hashlib
import json
import pathlib
import re
import subprocess
import sys
import uuid

from release import file_names
from release import made

ROOT = pathlib.Path(__file__).resolve().parent.parent
# What SPDX takes as a licence expression; anything else is no assertion.
SPDX_LICENSE = re.compile(r"[A-Za-z0-9.+-]+(?: WITH [A-Za-z0-9.+-]+)?")
# What SPDX calls each kind of file that a build makes, by its format; the rest are archives.
PURPOSES = {"msi": "INSTALL"}


def ask(*words):
    return subprocess.run([str(ROOT / "release" / "source_date_epoch.sh"), *words],
                          capture_output=True, text=True, check=True).stdout.strip()


def identifier(*parts):
    return "SPDXRef-" + re.sub(r"[^A-Za-z0-9.-]+", "-", "-".join(parts))


def debian_package(spdx_id, found):
    licence = found.get("license", "NOASSERTION")
    return {"SPDXID": spdx_id, "name": found["package"], "versionInfo": found["version"],
            "supplier": "Organization: Debian", "downloadLocation": "NOASSERTION",
            "filesAnalyzed": False, "copyrightText": "NOASSERTION",
            "licenseConcluded": "NOASSERTION",
            "licenseDeclared": licence if SPDX_LICENSE.fullmatch(licence) else "NOASSERTION"}


def sha256(path):
    return [{"algorithm": "SHA256", "checksumValue": hashlib.sha256(path.read_bytes()).hexdigest()}]


def file_package(packages, dist, version, made_file, holds, packers):
    """Adds to `packages` the package of one file that a target's build made, with the Debian
    packages whose code its program holds and those of the tools that made its bytes: the build's
    own, and the packers of this file alone. Returns its relations."""
    path = pathlib.Path(made_file["path"])
    # A Debian package and the Windows installer are installed; the other files are archives.
    purpose = "INSTALL" if made_file["format"] in ("deb", "msi") else "ARCHIVE"
    file_id = identifier(path.name)
    packages.append({
        "SPDXID": file_id, "name": path.name, "packageFileName": path.name,
        "versionInfo": version, "downloadLocation": "NOASSERTION", "filesAnalyzed": False,
        "checksums": sha256(dist / path.name),
        "copyrightText": "NOASSERTION", "licenseConcluded": "NOASSERTION",
        "licenseDeclared": "NOASSERTION", "primaryPackagePurpose": purpose})
    relationships = [
        {"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
         "relatedSpdxElement": file_id},
        {"spdxElementId": file_id, "relationshipType": "GENERATED_FROM",
         "relatedSpdxElement": identifier("allowance", version)}]
    tools = [found for found in holds["tools"]
             if found["program"] not in packers or found["program"] in made_file["packers"]]
    for kind, relation, found_in in (("linked", "STATIC_LINK", holds["linked"]),
                                     ("tools", "BUILD_TOOL_OF", tools)):
        # One entry a package, where it holds several of the tools.
        for found in {found["package"]: found for found in found_in}.values():
            spdx_id = identifier(path.name, kind, found["package"])
            packages.append(debian_package(spdx_id, found))
            relationships.append(
                {"spdxElementId": file_id, "relationshipType": relation,
                 "relatedSpdxElement": spdx_id} if relation == "STATIC_LINK" else
                {"spdxElementId": spdx_id, "relationshipType": relation,
                 "relatedSpdxElement": file_id})
    return relationships


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("record", help="the record to write")
    parser.add_argument("source_archive", type=pathlib.Path)
    parser.add_argument("version")
    parser.add_argument("targets", nargs="+", metavar="target")
    options = parser.parse_args()
    record, source_archive, version, targets = (options.record, options.source_archive,
                                                options.version, options.targets)
    dist = source_archive.parent
    commit, epoch = ask("--commit"), int(ask())
    when = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).strftime(
        "%Y-%m-%dT%H:%M:%SZ")
    source = identifier("allowance", version)
    packages = [{"SPDXID": source, "name": "allowance", "versionInfo": version,
                 "sourceInfo": f"commit {commit}, SOURCE_DATE_EPOCH {epoch}",
                 "builtDate": when, "downloadLocation": "NOASSERTION", "filesAnalyzed": False,
                 "copyrightText": "NOASSERTION", "licenseConcluded": "NOASSERTION",
                 "licenseDeclared": "NOASSERTION"}]
    source_archive_id = identifier("source-archive", version)
    packages.append({
        "SPDXID": source_archive_id, "name": source_archive.name,
        "packageFileName": source_archive.name, "versionInfo": version,
        "downloadLocation": "NOASSERTION", "filesAnalyzed": False,
        "checksums": sha256(source_archive), "copyrightText": "NOASSERTION",
        "licenseConcluded": "NOASSERTION", "licenseDeclared": "NOASSERTION",
        "primaryPackagePurpose": "SOURCE"})
    relationships = [
        {"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
         "relatedSpdxElement": source_archive_id},
        {"spdxElementId": source_archive_id, "relationshipType": "GENERATED_FROM",
         "relatedSpdxElement": source}]
    for target in targets:
        build = ROOT / "build" / target
        stated = made.read(build)["files"]
        holds = json.loads((build / "components.json").read_text())
        packers = {packer for made_file in stated for packer in made_file["packers"]}
        for made_file in stated:
            relationships += file_package(packages, dist, version, made_file, holds, packers)
    document = {
        "spdxVersion": "SPDX-2.3", "dataLicense": "CC0-1.0", "SPDXID": "SPDXRef-DOCUMENT",
        # The release's name, which its source archive's folder has too.
        "name": file_names.top(version),
        "documentNamespace": f"urn:uuid:{uuid.uuid5(uuid.NAMESPACE_OID, commit)}",
        "creationInfo": {"created": when, "creators": ["Tool: allowance release/release.sh"]},
        "packages": packages, "relationships": relationships}
    pathlib.Path(record).write_text(json.dumps(document, indent=2, sort_keys=True) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
