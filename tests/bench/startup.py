#!/usr/bin/env python3
"""Measures what one run of the program costs beside starting an empty process.

For each program: the instructions of the whole process (valgrind's callgrind, repeatable), its
resident memory at its end, with its addresses not randomised, which for these programs is their peak,
and the time per start over many starts from a shell loop, the programs taking turns so that all
see the same machine. The programs:
  - an empty process built as PRESET builds the program (the reference), and the program so built;
  - the program as the release holds it, in the archive of the native release target, static-pie
    on musl, and the empty process built as that target builds: the floor of a process.
The native release target is the Linux one named after this machine: `linux-` and `uname -m`. The
release is the one in DIR (default: dist/), as release/reproducible.sh or release/release.sh
leave it, and its archive must have the sum that its SHA256SUMS gives.
Each row is first held to what it names: each program must answer the tests' sample count with
its total (SAMPLE_INPUT and SAMPLE_ANSWER of tests/dialogue.py), and the reference and the floor
must be empty processes, which read nothing, write nothing and exit with status 0.

Exits 1 when a figure misses its target. Targets are ratios within one run, not absolute figures:
to the reference, and for the released program's memory to the floor; and the released program's
own work, its instructions above the floor's, is held to OWN_WORK. --report-time prints the
time per start but holds it to no target: on a machine whose other work takes a core, or whose
own floor is near the target, it says more of the machine than of the program.

Needs cmake, ninja and what the native release target needs (musl, mandoc), and valgrind. Builds
only those two presets, reusing what they already built.
Usage: python3 -m tests.bench.startup [--report-time] [--release DIR] [--floor PROGRAM] [PRESET]
       (PRESET defaults to release; PROGRAM, to the native target's empty process)
"""

import argparse
import ctypes
import hashlib
import os
import pathlib
import platform
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
# The tests hold the program's texts, against which the answer to 5 is checked, and ptrace; the
# release, the reading of its sums.
from release import file_names
from cmake.presets import generate
from release import made
from release import release_check
from tests.dialogue import SAMPLE_ANSWER, SAMPLE_INPUT
from tests.harness import LIBC, PTRACE_CONT, PTRACE_O_TRACEEXIT, PTRACE_SETOPTIONS, PTRACE_TRACEME

# The programs that it runs by name, looked for first: one that a machine lacks is named before
# anything is built.
TOOLS = ("cmake", "ninja", "valgrind")
ROUNDS = 21
STARTS = 100

# Each row that has targets: at most so many times the figure of another row. The released
# program's memory is held to the floor's, which it is 2.6 times of: 52 KiB against 20. A page or
# two more pass; a buffer of 16 KiB more does not.
TARGETS = {
    "developer": {"instructions": ("reference", 1.10), "resident KiB": ("reference", 1.50)},
    "released": {"instructions": ("reference", 0.05), "resident KiB": ("floor", 3.00),
                 "per start": ("reference", 0.40)},
}
FIGURES = ("instructions", "resident KiB", "per start")
# The rows that are an empty process built as a program is: each is checked to be one.
EMPTY = ("reference", "floor")
# The released program's instructions above the floor's, which are the same on every run: 2,445
# as released, 2,925 when its release build is not optimised. The limit lies between, so that an
# unoptimised release fails and a small change of the C library does not.
OWN_WORK = 2750


class Failure(Exception):
    pass


def own_work(rows):
    return rows["released"]["instructions"] - rows["floor"]["instructions"]


def misses(rows, report_time):
    """The one verdict: each (row, figure, ratio, base, target) that is over its target, and
    ("released", "own work", instructions, "floor", OWN_WORK) when the released program's own work
    is over its limit. `rows` maps each row's role to its figures."""
    found = []
    for role, targets in TARGETS.items():
        for figure, (base, target) in targets.items():
            if figure == "per start" and report_time:
                continue
            ratio = rows[role][figure] / rows[base][figure]
            if ratio > target:
                found.append((role, figure, ratio, base, target))
    if own_work(rows) > OWN_WORK:
        found.append(("released", "own work", own_work(rows), "floor", OWN_WORK))
    return found


def prove_verdict():
    """The verdict must flag figures that miss each target alone, and none that meet them all,
    before it is trusted on real figures."""
    # Large enough that the released program's instructions stay above the floor's in the own
    # work cases below.
    base = 100000.0

    def rows(scale):
        made = {role: dict.fromkeys(FIGURES, base) for role in ("reference", "floor")}
        for role, targets in TARGETS.items():
            made[role] = {figure: base * scale(role, figure, targets.get(figure, (0, 1.0))[1])
                          for figure in FIGURES}
        return made

    meeting = rows(lambda role, figure, target: target * 0.99)
    if misses(meeting, False):
        raise Failure("the verdict flags figures that meet every target")
    for over, wanted in ((0, []), (1, [("released", "own work")])):
        meeting["floor"]["instructions"] = meeting["released"]["instructions"] - OWN_WORK - over
        found = [(r, f) for r, f, _, _, _ in misses(meeting, False)]
        if found != wanted:
            raise Failure(f"the verdict gives {found} for own work {OWN_WORK + over}, where the "
                          f"limit is {OWN_WORK}")
    for role, targets in TARGETS.items():
        for figure in targets:
            over = rows(lambda r, f, target: target * (1.01 if (r, f) == (role, figure) else 0.99))
            wanted = [] if figure == "per start" else [(role, figure)]
            for report_time in (False, True):
                found = [(r, f) for r, f, _, _, _ in misses(over, report_time)]
                if found != (wanted if report_time else [(role, figure)]):
                    raise Failure(f"the verdict gives {found} for figures that miss only "
                                  f"{role} {figure}, with report_time={report_time}")


def build(preset, *targets):
    for command in (["cmake", "--preset", preset],
                    ["cmake", "--build", "--preset", preset, "--target", *targets]):
        done = subprocess.run(command, cwd=ROOT, capture_output=True, text=True, check=False)
        if done.returncode != 0:
            raise Failure(f"{' '.join(command)} exited with status {done.returncode}:\n"
                          f"{done.stdout}{done.stderr}")


def run_checked(command, given, what):
    with open(given, "rb") as stdin:
        done = subprocess.run(command, stdin=stdin, capture_output=True, check=False)
    if done.returncode != 0:
        raise Failure(f"{command[-1]} exited with status {done.returncode}{what}")
    return done


def not_empty(program, given):
    """Why `program` is no empty process, or None: an empty process reads nothing of its input,
    writes nothing and exits with status 0, so that what it costs is the cost of a process."""
    with open(given, "rb") as stdin:
        done = subprocess.run([program], stdin=stdin, capture_output=True, check=False)
        taken = os.lseek(stdin.fileno(), 0, os.SEEK_CUR)
    if done.returncode != 0:
        return f"it exits with status {done.returncode}"
    if done.stdout or done.stderr:
        return f"it writes {(done.stdout + done.stderr)[:40]!r}"
    if taken:
        return f"it reads {taken} bytes of its input"
    return None


def instructions(program, given):
    done = run_checked(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                        program], given, " under valgrind")
    found = re.search(rb"Collected : *(\d+)", done.stderr)
    if not found:
        raise Failure(f"callgrind gave no count for {program}")
    return int(found[1])


ADDR_NO_RANDOMIZE = 0x0040000


def resident_kib(program, given):
    """The program's resident memory as it ends, stopped there by ptrace: the pages that its page
    tables map then, which the kernel counts from the tables themselves, whatever else the machine
    does. Its addresses are not randomised, since where a library lands decides how many of its
    pages the kernel maps ahead: so the figure is the same on every run. The peak that wait4 or
    GNU time report is not the program's: it takes in the pages of the launcher's copy of itself
    before the exec, which outweigh these programs, and it leaves out the last pages of a process
    as small as these."""
    child = os.fork()
    if child == 0:
        try:
            os.dup2(os.open(given, os.O_RDONLY), 0)
            os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
            if LIBC.personality(ADDR_NO_RANDOMIZE) != -1 and \
                    LIBC.ptrace(PTRACE_TRACEME, 0, None, None) == 0:
                os.execv(program, [program])
        finally:
            os._exit(127)
    # Stopped at the exec, then at the end.
    os.waitpid(child, 0)
    LIBC.ptrace(PTRACE_SETOPTIONS, child, None, ctypes.c_void_p(PTRACE_O_TRACEEXIT))
    LIBC.ptrace(PTRACE_CONT, child, None, None)
    _, status = os.waitpid(child, 0)
    kib = None
    if os.WIFSTOPPED(status):
        with open(f"/proc/{child}/smaps_rollup", encoding="ascii") as rollup:
            kib = int(re.search(r"^Rss: +(\d+) kB$", rollup.read(), re.MULTILINE)[1])
        LIBC.ptrace(PTRACE_CONT, child, None, None)
        _, status = os.waitpid(child, 0)
    if os.waitstatus_to_exitcode(status) != 0 or kib is None:
        raise Failure(f"{program} exited with status {os.waitstatus_to_exitcode(status)} under "
                      "ptrace, before its memory was read")
    return kib


def times_per_start(programs, given):
    """Microseconds per start of each program: the median over ROUNDS rounds of the mean of STARTS
    starts from one shell loop, the programs taking turns within every round."""
    loop = f'i=0; while [ $i -lt {STARTS} ]; do "$0" <"$1" >/dev/null || exit 1; i=$((i+1)); done'
    rounds = {program: [] for program in programs}
    for _ in range(ROUNDS):
        for program in programs:
            begin = time.perf_counter_ns()
            if subprocess.run(["sh", "-c", loop, program, given], check=False).returncode != 0:
                raise Failure(f"{program} failed in the timing loop")
            rounds[program].append((time.perf_counter_ns() - begin) / STARTS / 1000)
    return {program: sorted(found)[ROUNDS // 2] for program, found in rounds.items()}


def released_program(release, target, folder):
    """Unpacks the program from the release's archive for `target` into `folder`, once that archive
    has the sum that the release's SHA256SUMS gives, and returns its path. The archive, and where
    it holds the program, are what the target's build states that it makes."""
    sums = release / file_names.SUMS
    if not sums.is_file():
        raise Failure(f"{release} holds no release: make one with release/reproducible.sh "
                      f"{release}, or release/release.sh {release}")
    listed = release_check.listed(release)
    stated = made.read(ROOT / "build" / target)["files"][0]
    name = pathlib.Path(stated["path"]).name
    if name not in listed:
        raise Failure(f"{sums} does not list {name}, the archive that {target} makes")
    archive = release / name
    if hashlib.sha256(archive.read_bytes()).hexdigest() != listed[name]:
        raise Failure(f"{archive} is not the archive that {sums} lists")
    with tarfile.open(archive) as packed:
        member = packed.getmember(f"{stated['top']}/{stated['program']}")
        program = pathlib.Path(folder) / "allowance"
        program.write_bytes(packed.extractfile(member).read())
    program.chmod(0o755)
    return program


def check_rows(rows, given):
    for role, (name, program) in rows.items():
        done = run_checked([str(program)], given, "")
        if role in ("developer", "released") and not done.stdout.endswith(SAMPLE_ANSWER):
            raise Failure(f"{program} does not answer {SAMPLE_INPUT!r} with {SAMPLE_ANSWER!r}")
        why = not_empty(str(program), given) if role in EMPTY else None
        if why:
            raise Failure(f"{name}, {program}, is no empty process: {why}")


def parsed_options():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--report-time", action="store_true",
                        help="show the time per start without holding it to its target")
    parser.add_argument("--release", type=pathlib.Path, default=ROOT / "dist", metavar="DIR",
                        help="the folder of the release whose program is measured")
    parser.add_argument("--floor", type=pathlib.Path, metavar="PROGRAM",
                        help="the floor to measure against, not the native target's empty "
                             "process: it must be one")
    parser.add_argument("preset", nargs="?", default="release")
    return parser.parse_args()


def measured(options, native):
    """({role: (name shown, program)}, {role: {figure: value}}) of the programs that it measures,
    each held first to what its row names."""
    build(options.preset, "allowance", "empty_process")
    floor = ("floor", options.floor)
    if options.floor is None:
        build(native, "empty_process")
        floor = (f"empty process ({native}): floor", ROOT / f"build/{native}/empty_process")
    with tempfile.TemporaryDirectory() as folder, tempfile.NamedTemporaryFile() as given:
        rows = {
            "reference": (f"empty process ({options.preset})",
                          ROOT / f"build/{options.preset}/empty_process"),
            "developer": (f"allowance ({options.preset})",
                          ROOT / f"build/{options.preset}/allowance"),
            "floor": floor,
        }
        given.write(SAMPLE_INPUT)
        given.flush()
        # A program that fails at once would look cheap: each must succeed, and the program must
        # answer, before it is measured; and so must every run that is measured.
        # And the reference and the floor must be empty processes, or the own work of a program
        # measured against them is not its own: before the release is looked for, so that a
        # floor that is not one is refused on any tree.
        check_rows(rows, given.name)
        released = (f"allowance ({native}, released)",
                    released_program(options.release, native, folder))
        check_rows({"released": released}, given.name)
        rows = {"reference": rows["reference"], "developer": rows["developer"],
                "released": released, "floor": rows["floor"]}
        paths = {role: str(program) for role, (_, program) in rows.items()}
        per_start = times_per_start(list(paths.values()), given.name)
        figures = {role: {"instructions": instructions(path, given.name),
                          "resident KiB": resident_kib(path, given.name),
                          "per start": per_start[path]} for role, path in paths.items()}
    return rows, figures


def report(rows, figures, report_time):
    """The table of figures, each row with its ratios to the reference and its targets."""
    print(f"{'':40} {'instructions':>12} {'resident KiB':>12} {'per start':>12}")
    for role, (name, _) in rows.items():
        found = figures[role]
        print(f"{name:40} {found['instructions']:12d} {found['resident KiB']:12d} "
              f"{found['per start']:9.0f} us")
        ratios = [found[figure] / figures["reference"][figure] for figure in FIGURES]
        print(f"{'  ratio':40} {ratios[0]:11.3f}x {ratios[1]:11.3f}x {ratios[2]:11.3f}x")
        if role in TARGETS:
            # In the reference's terms, as the ratios above, also where the target is held to the
            # floor's figure.
            shown = []
            for figure in FIGURES:
                base, target = TARGETS[role].get(figure, (None, None))
                if base is None or (figure == "per start" and report_time):
                    shown.append("none")
                    continue
                shown.append(f"{target * figures[base][figure] / figures['reference'][figure]:.3f}x")
            print(f"{'  target, at most':40} {shown[0]:>12} {shown[1]:>12} {shown[2]:>12}")
    print(f"\nown work of the released program: {own_work(figures)} instructions above the "
          f"floor, of at most {OWN_WORK}")


def main():
    options = parsed_options()
    prove_verdict()
    for tool in TOOLS:
        if shutil.which(tool) is None:
            raise Failure(f"{tool} is needed and was not found")
    targets = generate.targets()
    native = f"linux-{platform.machine()}"
    if native not in targets:
        raise Failure(f"no release target {native} for this machine among {' '.join(targets)}")
    rows, figures = measured(options, native)
    report(rows, figures, options.report_time)
    found = misses(figures, options.report_time)
    for role, figure, value, base, target in found:
        if figure == "own work":
            print(f"startup.py: {rows[role][0]}: {value} instructions above the floor, over the "
                  f"limit of {target}: is the release build optimised?", file=sys.stderr)
        else:
            print(f"startup.py: {rows[role][0]}: {figure} {value:.3f}x that of {rows[base][0]}, "
                  f"over the target of {target:.3f}x", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print(f"startup.py: {failure}", file=sys.stderr)
        sys.exit(1)
    except FileNotFoundError as missing:
        print(f"startup.py: {missing.filename} is needed and was not found", file=sys.stderr)
        sys.exit(1)
