#!/usr/bin/env python3
"""Proves the checks against the faults they exist for: plants each fault of scripts/faults.tsv
alone in a copy of this tree, and fails, naming it, for each one that its row's catcher lets
through. The kinds of catcher, and what the table itself must be, are in MAINTAINING.md,
"Planted faults".

Usage: python3 -m scripts.faults [--only NAME] [--table-only]
  --only NAME    plant only the fault of this name (as in the table's first column)
  --table-only   check the table alone, planting nothing
"""

import argparse
import collections
import concurrent.futures
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

ROOT = pathlib.Path(__file__).resolve().parent.parent
TABLE = ROOT / "scripts" / "faults.tsv"
PRESET = "release"
RELEASE = "release.sh"
# The tests that start and stop wine for the others, those that make what others check (a fault
# of an archive or a page that they make is caught by the test that checks it), and python, the
# one test of a build without Python, which bare_build runs there.
WINE_START, WINE_STOP = "wine_start", "wine_stop"
SERVICES = {WINE_START, WINE_STOP, "archive", "archive_dated", "manual_dated", "python"}
# Their fixture, whose one wineserver serves all the rows of a copy.
WINE_FIXTURE = "wine"
# A catcher with this many rows or more has a copy of its own, beside the rest of its kind's.
OWN_COPY = 5
# Catchers whose rows take seconds, and how many of their rows one copy may hold: the
# installer's trial makes a wine prefix afresh, README.txt's test runs its commands under wine, a
# release builds and packs two targets, and two faults of io_faults make the program wait out its
# patience. Their rows are dealt out over as many copies, so that none is the run's longest by
# far.
ROWS_PER_COPY = {"windows-x64:installer": 4, "windows-x64:readme_txt_texts": 4,
                 "release.sh:release_check": 12, "io_faults": 7}
# From how many processors on the copies of OWN_COPY and ROWS_PER_COPY pay: on fewer, a copy runs
# beside no other, and only builds its preset once more.
SPREAD_FROM = 8
# The README's test command: the release preset's whole suite, and ctest's record of it. Its copy
# runs it before any fault, and so the whole suite, in the copy's path.
WHOLE_SUITE = "check:readme_tests"
# The checks that no row proves, each with why.
UNPROVEN = {"reproducible_release": "its proof makes the release twice more for each fault",
            "bench": "it measures a release; its verdict proves itself at every run, and "
                     "bare_machine its floor",
            "faults_caught": "it runs every row, and each row's catcher proves itself there: a "
                             "fault of its own would prove the proofs"}
GIT = ["git", "-c", "user.name=faults.py", "-c", "user.email=faults.py@localhost"]
AUTHORED = "@1000000000 +0000"


class Failure(Exception):
    pass


def unescape(text):
    # Only \n, \t and \\, so that the table reads as the C source does.
    for escaped, meant in (("\\\\", "\0"), ("\\n", "\n"), ("\\t", "\t"), ("\0", "\\")):
        text = text.replace(escaped, meant)
    return text


def planted_faults(table=TABLE):
    """{name: (catcher, [(file, text, replacement), ...], said)} in the table's order."""
    found = {}
    for number, line in enumerate(table.read_text(encoding="utf-8").splitlines(), 1):
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) not in (5, 6):
            raise Failure(f"{TABLE.name}:{number}: {len(fields)} fields, not 5 or 6")
        name, catcher, path, text, replacement = fields[:5]
        said = fields[5] if len(fields) == 6 else None
        if name in found and found[name][0::2] != (catcher, said):
            raise Failure(f"{TABLE.name}:{number}: {name!r} names two catchers or reasons")
        if unescape(text) == unescape(replacement):
            raise Failure(f"{TABLE.name}:{number}: {name!r} plants nothing")
        found.setdefault(name, (catcher, [], said))[1].append((path, unescape(text),
                                                              unescape(replacement)))
    return found


def replaced(original, path, text, replacement):
    """`original`, the text of `path`, with the fault's text replaced, which must stand in it
    exactly once."""
    if original.count(text) != 1:
        raise Failure(f"{path} holds {text!r} {original.count(text)} times, not once")
    return original.replace(text, replacement, 1)


def registered_checks():
    """The checks that the CTest project of checks/ runs, as a fresh configure of it lists them,
    each with its properties."""
    with tempfile.TemporaryDirectory() as build:
        configured = run(["cmake", "-S", str(ROOT / "checks"), "-B", build, "-G", "Ninja"], ROOT)
        listed = run(["ctest", "--test-dir", build, "-N", "--show-only=json-v1"], ROOT)
        if configured.returncode != 0 or listed.returncode != 0:
            raise Failure(f"checks/CMakeLists.txt does not configure:\n{configured.stderr}")
        return {test["name"]: {found["name"]: found["value"] for found in test["properties"]}
                for test in json.loads(listed.stdout)["tests"]}


def in_readme_tests_copy():
    """The catchers that share the copy of the README's test command: it, and the checks that
    need what it builds (checks/CMakeLists.txt's fixtures), which find it there, as in the checks'
    own run."""
    checks = registered_checks()
    made = set(checks[WHOLE_SUITE.partition(":")[2]].get("FIXTURES_SETUP", []))
    return {WHOLE_SUITE} | {f"check:{name}" for name, properties in checks.items()
                            if made & set(properties.get("FIXTURES_REQUIRED", []))}


def declared_tests():
    """{kind of build: the tests that it declares, as ctest lists them} for the three kinds whose
    tests differ: the release preset, whose tests every other developer's preset holds (but
    readme_build), a Linux release target, whose tests every Linux one holds, and the Windows
    one. Each is configured at once, in a folder of its own under build/faults_table/, which the
    next run configures again from what CMake found there. A catcher that names a test that its
    own preset lacks fails the run, when its row is planted."""
    targets = run([sys.executable, "-m", "cmake.presets.generate", "--targets"],
                  ROOT).stdout.split()
    kinds = {"release": PRESET, **{kind: [name for name in targets if name.startswith(kind)][0]
                                   for kind in ("linux-", "windows-")}}

    def listed(preset):
        build = str(ROOT / "build" / "faults_table" / preset)
        configured = run(["cmake", "--preset", preset, "-B", build], ROOT)
        if configured.returncode != 0:
            raise Failure(f"preset {preset} does not configure:\n{configured.stderr}")
        said = run(["ctest", "--test-dir", build, "-N", "--show-only=json-v1"], ROOT)
        return {test["name"] for test in json.loads(said.stdout)["tests"]}
    with concurrent.futures.ThreadPoolExecutor(len(kinds)) as pool:
        return dict(zip(kinds, pool.map(listed, kinds.values())))


def kind_of(preset):
    """The kind of build, as declared_tests names them, that a preset is."""
    return next((kind for kind in ("linux-", "windows-") if preset.startswith(kind)), "release")


def table_errors(rows):
    """What is wrong with the table as a whole: a test that tests/CMakeLists.txt declares, or a
    check, which no row proves; a catcher that names no such test or no check. A check that runs
    a preset's workflow is proven by a row whose catcher is a test of that preset."""
    declared = declared_tests()
    tests = set().union(*declared.values()) - SERVICES
    checks = {path.stem: path.read_text() for path in (ROOT / "checks").glob("*.sh")
              if path.stem != "lib"}
    steps = set(re.findall(r"^\s*python3 -m release\.(\w+) ",
                           (ROOT / "release" / "release.sh").read_text(), re.MULTILINE))
    workflows = {}
    for check, script in checks.items():
        for preset in re.findall(r"scripts/workflow\.sh (\w+)", script):
            workflows.setdefault(preset, set()).add(check)
    found = [f"checks/{name}.sh is a check that checks/CMakeLists.txt does not run"
             for name in sorted(set(checks) - set(registered_checks()))]
    # Each row plants as the run would, in the tree as it is: a text gone stale fails here, in
    # seconds, not after the minutes before the row's turn.
    for name, (_, changes, _) in rows.items():
        planted = {}
        for path, text, replacement in changes:
            source = ROOT / path
            if path not in planted:
                planted[path] = source.read_text(encoding="utf-8") if source.is_file() else ""
            try:
                planted[path] = replaced(planted[path], path, text, replacement)
            except Failure as failure:
                found.append(f"{name!r}: {failure}")
    named = set()
    proven = set()
    for name, (catcher, _, _) in rows.items():
        kind, _, what = catcher.rpartition(":")
        if kind == "check":
            proven.add(what)
            if what not in checks:
                found.append(f"{name!r}: its catcher {catcher} is no check of "
                             "checks/CMakeLists.txt")
        elif kind == RELEASE:
            if what not in steps:
                found.append(f"{name!r}: its catcher {catcher} is no step that release.sh runs")
        else:
            named.add(what)
            proven |= workflows.get(kind or PRESET, set())
            if what not in declared[kind_of(kind or PRESET)]:
                found.append(f"{name!r}: its catcher {catcher} is no test that the preset "
                             f"{kind or PRESET} declares")
    for test in sorted(tests - named):
        found.append(f"no fault proves the test {test}: give it a row")
    for check in sorted(set(checks) - proven - UNPROVEN.keys()):
        found.append(f"no fault proves the check {check}: give it a row")
    return found


def run(command, tree):
    return subprocess.run(command, cwd=tree, capture_output=True, text=True, check=False)


def git(tree, *arguments):
    """Runs git in `tree`, whose failure stops the run: a plant that git did not commit or undo
    would prove nothing. Its commits are authored long before they are committed, as a rebased
    commit is, so that what reads the author's time for the committer's fails."""
    done = subprocess.run(GIT + list(arguments), cwd=tree, capture_output=True, text=True,
                          check=False, env=dict(os.environ, GIT_AUTHOR_DATE=AUTHORED))
    if done.returncode != 0:
        raise Failure(f"git {' '.join(arguments)} failed in {tree}:\n{done.stderr}")
    return done.stdout


def copy_of_tree(tree, original):
    """A clone of the tree `original` as it is, uncommitted changes too (scripts/snapshot.sh):
    the checks that clone it or ask git see what the copy holds."""
    tree.parent.mkdir(parents=True)
    snapshot = run([str(original / "scripts" / "snapshot.sh")], original)
    if snapshot.returncode != 0:
        raise Failure(f"snapshot.sh failed in {original}:\n{snapshot.stderr}")
    git(original, "clone", "-q", "--no-hardlinks", str(original), str(tree))
    git(tree, "reset", "-q", "--hard", snapshot.stdout.strip())


class Catchers:
    """Runs catchers in the copy, configuring each preset once."""

    def __init__(self, tree):
        self.tree = tree
        self.configured = set()
        self.serving = set()

    def build(self, preset):
        if preset not in self.configured:
            done = run(["cmake", "--preset", preset], self.tree)
            if done.returncode != 0:
                return done.stdout + done.stderr
            self.configured.add(preset)
        done = run(["cmake", "--build", "--preset", preset], self.tree)
        return "" if done.returncode == 0 else done.stdout + done.stderr

    def failing(self, preset, pattern):
        """{name: output} of the tests of `preset` that match `pattern` and did not pass, by
        ctest's own record."""
        record = self.tree / "build" / preset / "junit.xml"
        record.unlink(missing_ok=True)
        serving = ["--fixture-exclude-any", f"^{WINE_FIXTURE}$"] if preset in self.serving else []
        tested = run(["ctest", "--preset", preset, "-R", pattern] + serving, self.tree)
        if not record.is_file():
            return {"no test": "ctest wrote no record"}
        cases = list(ElementTree.parse(record).getroot().iter("testcase"))
        if not cases:
            raise Failure(f"preset {preset} has no test that matches {pattern}")
        failed = {case.get("name"): case.findtext("system-out") or "" for case in cases
                  if case.get("status") != "run" or case.find("failure") is not None}
        if (tested.returncode == 0) == bool(failed):
            raise Failure(f"ctest exited with {tested.returncode}, and its record shows "
                          f"{' '.join(failed) or 'every test passed'}")
        return failed

    def serve(self, preset, start):
        """Starts, or stops, the wineserver of `preset`'s tests, where it has one, for all the
        runs in between."""
        test = WINE_START if start else WINE_STOP
        listed = run(["ctest", "--preset", preset, "-N", "-R", f"^{test}$"], self.tree)
        if f" {test}\n" not in listed.stdout:
            return
        self.serving.discard(preset)
        if self.failing(preset, f"^{test}$"):
            raise Failure(f"preset {preset}'s {test} fails")
        if start:
            self.serving.add(preset)

    def released(self, step):
        """(whether a release of a Linux target and the Windows one, the kinds of archive that the
        READMEs check, fails in `step`, what it wrote); raises Failure where it fails
        elsewhere."""
        targets = run([sys.executable, "-m", "cmake.presets.generate", "--targets"],
                      self.tree).stdout.split()
        some = [[name for name in targets if name.startswith(system)][:1]
                for system in ("linux-", "windows-")]
        if [] in some:
            raise Failure(f"no Linux target and Windows target among {' '.join(targets)}")
        some = [name for (name,) in some]
        done = run(["release/release.sh", "--untested", "--targets", " ".join(some),
                    str(self.tree.parent / "dist")], self.tree)
        if done.returncode == 0:
            return False, done.stdout + done.stderr
        if any(line.startswith(f"{step}: ") for line in done.stderr.splitlines()):
            return True, done.stderr
        raise Failure(f"release.sh fails elsewhere than in {step}:\n"
                      f"{(done.stdout + done.stderr)[-3000:]}")

    def fails(self, catcher):
        """(whether the catcher fails, what it wrote); raises Failure where the copy does not
        build."""
        kind, _, what = catcher.rpartition(":")
        if kind == "check":
            done = run([f"checks/{what}.sh"], self.tree)
            return done.returncode != 0, done.stdout + done.stderr
        if kind == RELEASE:
            return self.released(what)
        preset = kind or PRESET
        log = self.build(preset)
        if log:
            raise Failure(f"preset {preset} does not build:\n{log}")
        failed = self.failing(preset, f"^{what}$")
        return what in failed, failed.get(what, "")


def plant(tree, changes):
    """Plants one fault's changes, as a commit of the copy; returns what undoes it."""
    for path, text, replacement in changes:
        source = tree / path
        source.write_text(replaced(source.read_text(encoding="utf-8"), path, text, replacement),
                          encoding="utf-8")
    git(tree, "commit", "-q", "-a", "-m", "a planted fault")
    return lambda: git(tree, "reset", "-q", "--hard", "HEAD~1")


def prove(scratch, kind, faults_of_kind, label=None):
    """Plants each of the faults of one kind in a copy of the tree of their own, after
    the unplanted run; returns {name: (caught, seconds, why not)}. Where a `label` is given,
    prints how long the copy took, so that the run's longest copy can be found."""
    begin = time.monotonic()
    # A path with a space, an apostrophe and letters outside ASCII, where the whole suite runs
    # first: a test that cannot take such a path fails there.
    tree = scratch / "some deeper path" / "it's here" / "Ελληνικά" / "allowance"
    copy_of_tree(tree, ROOT)
    catchers = Catchers(tree)
    # A wineserver that the runs start goes at the end, whether they pass or fail.
    try:
        unplanted_runs(catchers, kind, faults_of_kind)
        before = time.monotonic() - begin
        results = planted_runs(tree, catchers, faults_of_kind)
        if label:
            print(f"copy {label}: {len(faults_of_kind)} faults, {before:.1f} s before them, "
                  f"{time.monotonic() - begin:.1f} s in all", flush=True)
        return results
    finally:
        for preset in list(catchers.serving):
            catchers.serve(preset, False)


def unplanted_runs(catchers, kind, faults_of_kind):
    """Fails unless each catcher of the faults passes before any is planted."""
    # The README's test command first: it builds what the other checks of its copy read.
    named = sorted({catcher for _, catcher, _, _ in faults_of_kind},
                   key=lambda catcher: (catcher != WHOLE_SUITE, catcher))
    if kind in ("check", RELEASE):
        for catcher in named:
            caught, output = catchers.fails(catcher)
            if caught:
                raise Failure(f"{catcher} fails before any fault is planted:\n{output[-2000:]}")
        return
    # The preset's catchers in one run, which starts its emulator once.
    log = catchers.build(kind)
    if log:
        raise Failure(f"preset {kind} does not build:\n{log}")
    catchers.serve(kind, True)
    tests = [catcher.rpartition(":")[2] for catcher in named]
    failed = catchers.failing(kind, f"^({'|'.join(tests)})$")
    if failed:
        raise Failure(f"{kind}'s {' '.join(failed)} fails before any fault is planted")


def planted_runs(tree, catchers, faults_of_kind):
    """{name: (caught, seconds, why not)} of each fault, planted alone in `tree`."""
    results = {}
    for name, catcher, changes, said in faults_of_kind:
        begin = time.monotonic()
        undo = plant(tree, changes)
        try:
            caught, output = catchers.fails(catcher)
        except Failure as failure:
            raise Failure(f"{name}: {failure}") from None
        finally:
            undo()
        why = None
        if not caught:
            why = f"{catcher} passes with it"
        elif said is not None and said not in output:
            why = f"{catcher} fails, but not for its reason: it does not say {said!r}"
        results[name] = (why is None, time.monotonic() - begin, why)
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--only", help="plant only the fault of this name")
    parser.add_argument("--table-only", action="store_true", help="check the table alone")
    options = parser.parse_args()
    rows = planted_faults()
    # The table as a whole is the faults_table check's, once; a row that does not plant fails
    # here too, as it is planted.
    if options.table_only:
        found = table_errors(rows)
        for fault in found:
            print(f"FAIL {fault}")
        print(f"faults table: {0 if found else 1} passed, {1 if found else 0} failed")
        return 1 if found else 0
    if options.only:
        if options.only not in rows:
            raise Failure(f"{TABLE.name} has no fault named {options.only!r}")
        rows = {options.only: rows[options.only]}

    # The faults of each preset, of each check, and of the other kinds, each in a copy of their
    # own, as many at once as the machine has cores: more would only make the tests that wait
    # for a program wait longer. On SPREAD_FROM processors or more, a catcher of OWN_COPY rows or
    # more has a copy of its own, or those that ROWS_PER_COPY gives. Those of ROWS_PER_COPY start
    # first, whose rows take seconds each, then the groups of the most rows. The whole suite runs
    # before the faults only in the copy of the checks that read the release build.
    caught_by = collections.Counter(catcher for catcher, _, _ in rows.values())
    sharing = in_readme_tests_copy()
    spread = len(os.sched_getaffinity(0)) >= SPREAD_FROM
    groups = {}
    for name, (catcher, changes, said) in rows.items():
        kind = catcher.rpartition(":")[0] or PRESET
        group = WHOLE_SUITE if catcher in sharing else \
            catcher if kind == "check" or spread and caught_by[catcher] >= OWN_COPY else kind
        groups.setdefault((group, kind), []).append((name, catcher, changes, said))
    for (group, kind), faults in list(groups.items()):
        copies = -(-len(faults) // ROWS_PER_COPY.get(group, len(faults))) if spread else 1
        if copies > 1:
            del groups[(group, kind)]
            groups.update({(f"{group} {index + 1}", kind): faults[index::copies]
                           for index in range(copies)})
    groups = dict(sorted(groups.items(), key=lambda group: (group[1][0][1] not in ROWS_PER_COPY,
                                                            -len(group[1]))))
    with tempfile.TemporaryDirectory() as scratch, \
            concurrent.futures.ThreadPoolExecutor(
                min(len(groups), len(os.sched_getaffinity(0)))) as pool:
        done = list(pool.map(lambda group: prove(pathlib.Path(scratch) / group[0][0], group[0][1],
                                                 group[1], label=group[0][0]), groups.items()))
    results = {name: result for found in done for name, result in found.items()}
    survivors = []
    for name, (catcher, _, _) in rows.items():
        caught, seconds, why = results[name]
        if caught:
            print(f"caught: {name}, by {catcher} ({seconds:.1f} s)")
        else:
            survivors.append(name)
            print(f"FAIL {name}: {why} ({seconds:.1f} s)")
    print(f"faults: {len(rows) - len(survivors)} passed, {len(survivors)} failed")
    return 1 if survivors else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print(f"faults.py: {failure}", file=sys.stderr)
        sys.exit(1)
