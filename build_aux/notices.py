#!/usr/bin/env python3
"""Writes the notices of the code of others that a program holds, from its link map: each object
file and archive member that the linker took in, the Debian package that holds it (dpkg -S), and
that package's copyright file, which the notices carry whole. The runtime of GCC, whose licence
asks nothing of a program that it is linked into, gets one line that says so. Also writes, as
JSON, each such package with its version and licence, and the packages and versions of the tools
named, for the release's record of its build.

With --copyright, also writes the same notices as a Debian package's copyright file, in
Debian's machine-readable format: a paragraph for the program that names each package whose code
it holds, their copyright lines, and the text of each licence.

Usage: notices.py --map MAP --own FOLDER --notices FILE [--crlf] [--bom] --components FILE
                  [--copyright FILE --maintainer MAINTAINER] [--tool PROGRAM ...]
The files below FOLDER, the build's own objects, are the project's, not others'.
"""

import argparse
import json
import os
import re
import shutil
import sys

from build_aux.debian_files import installed, running_holders

# The sources of GCC's Debian packages, whose runtime (libgcc, its start files) is under the GPL
# with the GCC Runtime Library Exception: checked against the copyright file, which must say so.
GCC_SOURCES = {"gcc-12", "gcc-12-cross", "gcc-mingw-w64"}
GCC_RUNTIME = ("GCC's runtime library, under the GNU GPL version 3 or later with the GCC Runtime "
               "Library Exception, which asks nothing of a program that it is linked into.")
GCC_LICENSE = "GPL-3.0-or-later WITH GCC-exception-3.1"
# The same in the words of Debian's copyright files, and the holder that GCC's files name.
GCC_DEBIAN = ("GPL-3+ with GCC-exception", "Free Software Foundation, Inc.")
# The copyright file's words where the project has set no licence yet, as SPDX's record says
# NOASSERTION.
OWN = ("the allowance developers", "NOASSERTION", "The project has set no licence yet.")


class Failure(Exception):
    pass


def linked(map_text):
    """The files whose code the link took in: every object that it loaded, and every archive
    member that it took to satisfy a reference."""
    objects = set(re.findall(r"^LOAD (\S+\.o(?:bj)?)$", map_text, re.MULTILINE))
    members = re.search(r"^Archive member included.*?\n\n(.*?)\n\n", map_text,
                        re.MULTILINE | re.DOTALL)
    archives = set(re.findall(r"^(\S+\.a)\(", members[1], re.MULTILINE)) if members else set()
    return objects | archives


def owners(paths):
    """{path: the Debian package that holds the file, or None}."""
    return {path: (found or [None])[0] for path, found in running_holders(paths).items()}


def query(package, field):
    value = installed(package, field)
    if value is None:
        raise Failure(f"dpkg has no package {package} installed")
    return value


def copyright_file(package):
    """(the path of a Debian package's copyright file, its text, whether the package is of GCC's
    sources, whose runtime has words of its own)."""
    name = package.split(":")[0]
    path = f"/usr/share/doc/{name}/copyright"
    with open(path, encoding="utf-8") as opened:
        text = opened.read()
    return path, text, (query(package, "Source").split(" ")[0] or name) in GCC_SOURCES


def notice(package):
    """(the package's notice, its licence in SPDX's words where it has one)."""
    # Debian's module, imported where it is used, so that any Python answers --help.
    from debian.copyright import Copyright, NotMachineReadableError
    path, text, of_gcc = copyright_file(package)
    if of_gcc:
        if "runtime library exception" not in text.lower():
            raise Failure(f"{path} does not name the GCC Runtime Library Exception")
        return GCC_RUNTIME + "\n", GCC_LICENSE
    try:
        every = Copyright(text.splitlines(keepends=True)).find_files_paragraph("any-file")
    except NotMachineReadableError:
        every = None
    return text, every.license.synopsis if every is not None else "NOASSERTION"


def debian_terms(package):
    """(the copyright lines, the licence's short name, its text) that a Debian package's copyright
    file gives all its files."""
    from debian.copyright import Copyright
    path, text, of_gcc = copyright_file(package)
    if of_gcc:
        return GCC_DEBIAN[1], GCC_DEBIAN[0], (GCC_RUNTIME + "\nOn Debian systems, the GNU GPL "
                                              "version 3 is in /usr/share/common-licenses/GPL-3.")
    parsed = Copyright(text.splitlines(keepends=True), strict=False)
    every = parsed.find_files_paragraph("any-file")
    if every is None or every.copyright is None:
        raise Failure(f"{path} gives no copyright for all its files")
    synopsis = every.license.synopsis
    full = every.license.text or next((paragraph.license.text for paragraph in
                                       parsed.all_license_paragraphs()
                                       if paragraph.license.synopsis == synopsis), "")
    if not full:
        raise Failure(f"{path} has no text of {synopsis}")
    return every.copyright, synopsis, full


def field(name, value):
    """A field of a Debian control paragraph: its lines after the first indented, and an empty
    line a lone dot."""
    lines = [line.strip() or "." for line in value.strip().splitlines()]
    return "\n".join([f"{name}: {lines[0]}"] + [f" {line}" for line in lines[1:]])


def debian_copyright(packages, maintainer):
    """The text of the copyright file of a Debian package of the program that holds the code of
    `packages`, {package: version}."""
    terms = {package: debian_terms(package) for package in sorted(packages)}
    held = ", ".join(f"{package} {version}" for package, version in sorted(packages.items()))
    texts = {synopsis: full for _, synopsis, full in terms.values()}
    paragraphs = [
        "\n".join([field("Format", "https://www.debian.org/doc/packaging-manuals/"
                          "copyright-format/1.0/"),
                    field("Upstream-Name", "allowance"), field("Upstream-Contact", maintainer)]),
        "\n".join([field("Files", "*"), field("Copyright", OWN[0]),
                    field("License", f"{OWN[1]}\n{OWN[2]}")]),
        "\n".join([field("Files", "usr/bin/allowance"),
                    # Those with a year first: lintian takes the first line for the notice.
                    field("Copyright", "\n".join(sorted(
                        [lines for lines, _, _ in terms.values()] + [OWN[0]],
                        key=lambda lines: not lines[:1].isdigit()))),
                    field("License", " and ".join([OWN[1]] + list(texts))),
                    field("Comment", "The program is static: it holds the code of these Debian "
                          f"packages, linked into it as Debian built them: {held}.")])]
    paragraphs += [field("License", f"{synopsis}\n{full}") for synopsis, full in texts.items()]
    return "\n\n".join(paragraphs) + "\n"


def tools(programs):
    """[{program, package, version}] of the package that holds each program, found on PATH."""
    paths = {program: shutil.which(program) for program in programs}
    found = owners([path for path in paths.values() if path])
    missing = [program for program, path in paths.items() if not (path and found[path])]
    if missing:
        raise Failure(f"no Debian package holds {' '.join(missing)}")
    return [{"program": program, "package": found[path],
             "version": query(found[path], "Version")} for program, path in paths.items()]


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--map", required=True)
    parser.add_argument("--own", required=True)
    parser.add_argument("--notices", required=True)
    parser.add_argument("--crlf", action="store_true", help="end the notices' lines with CR LF")
    parser.add_argument("--bom", action="store_true",
                        help="begin the notices with UTF-8's byte-order mark, as Notepad writes "
                        "UTF-8, so that no editor has to guess their encoding")
    parser.add_argument("--components", required=True)
    parser.add_argument("--copyright")
    parser.add_argument("--maintainer")
    parser.add_argument("--tool", action="append", default=[])
    options = parser.parse_args()
    if (options.copyright is None) != (options.maintainer is None):
        parser.error("--copyright and --maintainer go together")
    with open(options.map, encoding="utf-8") as map_file:
        # The linker names the build's own objects from the build folder.
        files = {os.path.join(options.own, path) for path in linked(map_file.read())}
    own = os.path.realpath(options.own) + os.sep
    packages = {}
    theirs = {real for real in map(os.path.realpath, files) if not real.startswith(own)}
    for path, package in owners(sorted(theirs)).items():
        if package is None:
            raise Failure(f"the program holds code of {path}, which no Debian package holds")
        packages[package] = query(package, "Version")

    parts = ["The program holds code of these Debian packages, linked into it as Debian built "
             "them.\nEach package's notice follows its name and version.\n"]
    components = []
    for package, version in sorted(packages.items()):
        text, licence = notice(package)
        parts.append(f"\n== {package} {version}\n\n{text}")
        components.append({"package": package, "version": version, "license": licence})
    tools_used = tools(options.tool)
    with open(options.notices, "w", encoding="utf-8-sig" if options.bom else "utf-8",
              newline="\r\n" if options.crlf else "\n") as notices:
        notices.write("".join(parts))
    if options.copyright:
        with open(options.copyright, "w", encoding="utf-8") as copyright_file:
            copyright_file.write(debian_copyright(packages, options.maintainer))
    with open(options.components, "w", encoding="utf-8") as record:
        json.dump({"linked": components, "tools": tools_used}, record, indent=2, sort_keys=True)
        record.write("\n")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print(f"notices.py: {failure}", file=sys.stderr)
        sys.exit(1)
