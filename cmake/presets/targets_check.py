"""Checks the release targets against what names and needs them: the README's list of archives
has one row for each target and none for another, and names the oldest processor that the
target's toolchain states; that processor is the one its emulator is told (PROCESSORS); and each
target lists among its Debian packages (its own and its parents') the compiler, the musl and the
emulator that its toolchain uses, so that a bare machine that installs them can build it. Where
the compiler is installed, Debian must say that the package stated holds it. What the list says
each archive is for must fit its toolchain's machine (FAMILIES, WIDTHS, ORDERS). Whether the presets
are what the toolchains make is cmake/presets/generate.py --check's. The README's sentence of the
Debian packages names the Linux targets' Debian architectures, in the order of its list.

Usage: python3 -m cmake.presets.targets_check SOURCE   (SOURCE: the top of the source tree)"""

import argparse
import pathlib
import re
import shutil
import sys

from cmake.presets import facts
from cmake.presets import generate as preset_files

from build_aux.debian_files import holders
from release.readmes import archive_rows

# What an emulator of a toolchain needs installed.
EMULATOR_PACKAGES = {"qemu": {"qemu-user-static"}, "wine": {"wine", "wine64"}}
# What each qemu-user model that a toolchain's emulator is told with -cpu stands for, in the words
# of the toolchain's oldest_processor: the tests run the program as that processor would. A model
# that the table lacks fails, and so does a processor that is not its model's. Where the model is
# newer than the processor, as the Pentium II is than the Pentium Pro, the toolchain says why no
# flag asks for the difference, or bounds the program by its ELF attributes (NEON on ARMv7).
PROCESSORS = {
    ("qemu-aarch64-static", "cortex-a53"): "ARMv8-A (Cortex-A53)",
    ("qemu-arm-static", "cortex-a8"): "ARMv7-A with VFPv3-D16, without NEON",
    ("qemu-i386-static", "pentium2"): "i686 (Pentium Pro)",
    ("qemu-ppc64le-static", "power8"): "POWER8",
    ("qemu-s390x-static", "z196-base"): "z196",
    ("qemu-x86_64-static", "Opteron_G1"): "x86-64 (AMD Opteron)",
}


# The words that the README's list of archives gives each kind of machine, as a toolchain's
# `machine` names it in the words of <elf.h> and <winnt.h>: its family, and its width and byte
# order where the line names them.
FAMILIES = {"EM_X86_64": "x86", "EM_386": "x86", "EM_AARCH64": "ARM", "EM_ARM": "ARM",
            "EM_PPC64": "POWER", "EM_S390": "IBM Z", "IMAGE_FILE_MACHINE_AMD64": "Windows"}
WIDTHS = {"ELFCLASS64": "64-bit", "ELFCLASS32": "32-bit", "PE32+": "64-bit"}
ORDERS = {"ELFDATA2LSB": "little-endian", "ELFDATA2MSB": "big-endian"}
# The floating-point ABI that a Debian architecture of 32-bit ARM names, and the README's words for
# it.
FLOATS = {"armhf": "hard float", "armel": "soft float"}


# The README's sentence that names the architecture of each Debian package.
README_ARCHES = re.compile(r"The packages are for ((?:`\w+`, )*`\w+` and `\w+`)\.")


def arch_faults(source, facts, targets):
    """Where the README's sentence of the Debian packages' architectures does not name exactly
    those of the Linux targets, in the order of the README's list of archives."""
    stated = [arch for target in targets if target.startswith("linux-")
              for arch in facts[target].get("debian_arch", [])]
    sentences = README_ARCHES.findall(" ".join((source / "README.md").read_text().split()))
    named = re.findall(r"`(\w+)`", sentences[0]) if len(sentences) == 1 else []
    if named != stated:
        return [f"the README names the Debian packages' architectures {named}, where the Linux "
                f"targets' debian_arch are {stated}"]
    return []


def machine_faults(target, toolchain, used):
    """Where the README's words for what an archive is for do not fit its toolchain's machine:
    its family, its width, its byte order and, in parentheses, its Debian architecture."""
    words = " ".join(toolchain.get("machine", [])).split()
    found = []
    family = [FAMILIES[word] for word in words if word in FAMILIES]
    if not family:
        found.append(f"{target}'s machine is {' '.join(words) or 'not stated'}, which FAMILIES in "
                     "cmake/presets/targets_check.py does not know: add its family there, in the "
                     "words of the README's list of archives")
    elif family[0] not in used:
        found.append(f"the README's list of archives says that {target} is for {used!r}, which "
                     f"does not name {family[0]}")
    for table in (WIDTHS, ORDERS):
        named = [value for value in set(table.values()) if value in used]
        own = [table[word] for word in words if word in table]
        if named and named != own:
            found.append(f"the README's list of archives says that {target} is for {used!r}, "
                         f"where its machine is {' '.join(words)}")
    arch = toolchain.get("debian_arch", [])
    told = [words for words in FLOATS.values() if words in used]
    if told and told != [FLOATS.get(arch[0] if arch else "")]:
        found.append(f"the README's list of archives says that {target} is for {used!r}, where "
                     f"its toolchain's debian_arch is {' '.join(arch) or 'none'}")
    for named in re.findall(r"\((\w+)\)", used):
        if [named] != arch:
            found.append(f"the README's list of archives names {target}'s architecture {named}, "
                         f"where its toolchain's debian_arch is {' '.join(arch) or 'none'}")
    return found


def processor_faults(target, toolchain, stated):
    """Where a toolchain's qemu model and its oldest processor are not a row of PROCESSORS."""
    emulator = toolchain.get("CMAKE_CROSSCOMPILING_EMULATOR", [])
    program = pathlib.PurePath(emulator[0]).name if emulator else ""
    if not program.startswith("qemu-"):
        return []
    if "-cpu" not in emulator[:-1]:
        return [f"{target}'s emulator {program} is told no processor with -cpu"]
    # A model, then the features that it is told to leave out.
    model = emulator[emulator.index("-cpu") + 1].split(",")[0]
    if (program, model) not in PROCESSORS:
        return [f"{target}'s emulator is {program} -cpu {model}, which PROCESSORS in "
                "cmake/presets/targets_check.py does not know: add what that model is there"]
    if stated != PROCESSORS[program, model]:
        return [f"{target}'s oldest processor is {stated!r}, but its emulator, {program} -cpu "
                f"{model}, runs the tests as {PROCESSORS[program, model]!r}"]
    return []


def packages(presets, name):
    """The Debian packages that a configure preset lists, with its parents'."""
    preset = presets[name]
    found = set(preset.get("vendor", {}).get("allowance", {}).get("debianPackages", []))
    parents = preset.get("inherits", [])
    for parent in [parents] if isinstance(parents, str) else parents:
        found |= packages(presets, parent)
    return found


def needs(toolchain):
    """The packages that a toolchain's settings need: its compiler's, musl-dev of its Debian
    architecture, and its emulator's."""
    found = set(toolchain.get("compiler_package", [])) or {
        "a compiler_package, which it does not state"}
    found |= {f"musl-dev:{arch}" for arch in toolchain.get("debian_arch", [])}
    for emulator in toolchain.get("CMAKE_CROSSCOMPILING_EMULATOR", [])[:1]:
        name = pathlib.PurePath(emulator).name
        for prefix, needed in EMULATOR_PACKAGES.items():
            if name.startswith(prefix):
                found |= needed
        if not any(name.startswith(prefix) for prefix in EMULATOR_PACKAGES):
            found.add(f"the package of the emulator {name}")
    return found


def compiler_owner(toolchain):
    """What is wrong with the compiler_package that a toolchain states, as dpkg tells of the
    compiler that it names, where both are installed; or None."""
    compiler = toolchain.get("CMAKE_CXX_COMPILER", [])
    stated = toolchain.get("compiler_package", [])
    path = compiler and shutil.which(compiler[0])
    if not (path and stated and shutil.which("dpkg")):
        return None
    found = holders([path])[path]
    if stated[0] not in found:
        return (f"names {path} and its package as {stated[0]}, where Debian says "
                f"{' '.join(found) or 'no package'} holds it")
    return None


def faults(source):
    presets = preset_files.read("configurePresets", source / "CMakePresets.json")
    stated = facts.targets(source)
    targets = sorted(stated)
    table = archive_rows(source / "README.md")
    rows = [target for _, target, _, _, _ in table]
    oldest = {target: processor for _, target, _, _, processor in table}
    used = {target: words for _, target, words, _, _ in table}
    found = []
    for target in sorted(set(targets) - set(rows)):
        found.append(f"the README's list of archives has no line for the target {target}")
    for row in sorted(set(rows) - set(targets)):
        found.append(f"the README's list of archives has a line for {row}, which is no target")
    for row in sorted({row for row in rows if rows.count(row) > 1}):
        found.append(f"the README's list of archives has {rows.count(row)} lines for {row}")
    for target in targets:
        toolchain = stated[target]
        processor = toolchain.get("oldest_processor", [])
        if target in oldest and processor != [oldest[target]]:
            found.append(f"the README's list of archives says that {target} runs on "
                         f"{oldest[target]!r}, where its toolchain is for "
                         f"{processor[0] if processor else 'no oldest_processor'!r}")
        found += processor_faults(target, toolchain, processor[0] if processor else None)
        if target in used:
            found += machine_faults(target, toolchain, used[target])
        if target not in presets:
            found.append(f"{target} has no preset: run python3 -m cmake.presets.generate")
            continue
        missing = needs(toolchain) - packages(presets, target)
        wrong = compiler_owner(toolchain)
        if wrong:
            found.append(f"{target}'s toolchain {wrong}")
        if missing:
            found.append(f"{target}'s toolchain needs {' '.join(sorted(missing))}, which its "
                         "preset's debianPackages do not list")
    found += arch_faults(source, stated, [row for row in rows if row in targets])
    print("targets:", " ".join(targets))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("source", type=pathlib.Path, help="the top of the source tree")
    found = faults(parser.parse_args().source)
    for fault in found:
        print(f"FAIL: {fault}")
    print(f"targets: {0 if found else 1} passed, {1 if found else 0} failed")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
