"""Checks the release targets against what names and needs them: the README's table of archives
has one row for each target and none for another; each target's toolchain file, named after it,
exists; and each target lists among its Debian packages (its own and its parents') the musl and
the emulator that its toolchain uses, so that a bare machine that installs them can build it."""

import json
import pathlib
import re
import sys

from harness import summary

# What an emulator of a toolchain needs installed.
EMULATOR_PACKAGES = {"qemu": "qemu-user", "wine": "wine64"}


def archive_rows(readme):
    """The (target, archive name) of each row of the README's table of archives, in its order; the
    name has VERSION where the version goes."""
    return re.findall(r"^\| `(allowance-VERSION-([^`]+)\.(?:tar\.gz|zip))` ",
                      pathlib.Path(readme).read_text(encoding="ascii"), re.MULTILINE)


def packages(presets, name):
    """The Debian packages that a configure preset lists, with its parents'."""
    preset = presets[name]
    found = set(preset.get("vendor", {}).get("allowance", {}).get("debianPackages", []))
    parents = preset.get("inherits", [])
    for parent in [parents] if isinstance(parents, str) else parents:
        found |= packages(presets, parent)
    return found


def needs(toolchain):
    """The packages that a toolchain file's settings need: musl-dev of its Debian architecture, and
    its emulator's."""
    text = toolchain.read_text()
    found = {f"musl-dev:{arch}" for arch in re.findall(r"^set\(debian_arch (\S+)\)", text, re.MULTILINE)}
    for emulator in re.findall(r"^set\(CMAKE_CROSSCOMPILING_EMULATOR \"?([^\s;\")]+)", text,
                               re.MULTILINE):
        name = pathlib.PurePath(emulator).name
        found |= {package for prefix, package in EMULATOR_PACKAGES.items()
                  if name.startswith(prefix)}
        if not any(name.startswith(prefix) for prefix in EMULATOR_PACKAGES):
            found.add(f"the package of the emulator {name}")
    return found


def faults(source):
    definitions = json.loads((source / "CMakePresets.json").read_text())
    presets = {preset["name"]: preset for preset in definitions["configurePresets"]}
    targets = [preset["name"] for preset in definitions["packagePresets"]]
    rows = [target for _, target in archive_rows(source / "README.md")]
    found = []
    for target in sorted(set(targets) - set(rows)):
        found.append(f"the README's table of archives has no row for the target {target}")
    for row in sorted(set(rows) - set(targets)):
        found.append(f"the README's table of archives has a row for {row}, which is no target")
    for row in sorted({row for row in rows if rows.count(row) > 1}):
        found.append(f"the README's table of archives has {rows.count(row)} rows for {row}")
    for target in targets:
        toolchain = source / "cmake" / "toolchains" / f"{target}.cmake"
        if not toolchain.is_file():
            found.append(f"{target} has no toolchain file {toolchain.relative_to(source)}")
            continue
        missing = needs(toolchain) - packages(presets, target)
        if missing:
            found.append(f"{target}'s toolchain needs {' '.join(sorted(missing))}, which its "
                         "preset's debianPackages do not list")
    print("targets:", " ".join(targets))
    return found


def main():
    (source,) = sys.argv[1:]
    found = faults(pathlib.Path(source))
    for fault in found:
        print(f"FAIL: {fault}")
    return summary("targets", 1, 1 if found else 0)


if __name__ == "__main__":
    sys.exit(main())
