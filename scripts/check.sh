#!/usr/bin/env bash
# Runs every check that CI runs, on a tree whose changes are all committed: first that what they
# need is installed; then, as tests of the CTest project in checks/, as many at once as the
# machine has cores (CHECK_JOBS, or nproc), each as soon as what it needs is there, and all as on
# a bare machine that has only what scripts/packages.sh lists (scripts/bare_machine.py): the
# linters (shellcheck, pyflakes) on the scripts, that a release refuses a folder with a stray
# file and a commit with a wrong tag, that a killed test run fails, the test suite as the README
# builds it, every test and check proven against faults planted in the tree, g++ and clang++
# with warnings as errors, the sanitizers, full line and branch coverage, the release for every
# release target made twice and compared, the start-up benchmark of the released program and the
# proof of its floor, clang-tidy, cppcheck and the format check. Each test step must have run
# every test of its build (scripts/tests_ran.py), and the checks must all have run, each to a
# pass. Each check's whole log is in build/checks/logs/, and a check that fails shows the end of
# it; at the end come each check's time and the critical path.
# Usage: scripts/check.sh            every check
#        scripts/check.sh --piece NAME   one check, as the CTest project runs it
# shellcheck source=scripts/usage.sh
. "$(dirname "$0")/usage.sh"
set -euo pipefail
cd "$(dirname "$0")/.."

# The helpers of the checks.

# Runs COMMAND, which must exit with STATUS and say WORDS; where it does not, says FAULT, with its
# status and the end of what it wrote, and fails: the checks below prove a refusal so.
# Usage: exits_saying STATUS WORDS FAULT COMMAND...
exits_saying() {
    local wanted=$1 words=$2 fault=$3 said status=0
    shift 3
    said=$("$@" 2>&1) || status=$?
    if [ "$status" != "$wanted" ] || [[ $said != *"$words"* ]]; then
        printf '%s (status %s):\n%s\n' "$fault" "$status" "$(tail -n 20 <<<"$said")" >&2
        return 1
    fi
}

# Prints a new folder that holds a clone of the tree as allowance/, for a check to change or
# break: copied, not linked, so that the tree's own files stay as they are for the checks beside.
# It is inside the piece's own scratch folder, which goes when the piece ends, failed or not.
throwaway_clone() {
    local scratch
    scratch=$(mktemp -d -p "$piece_scratch")
    git clone -q --no-hardlinks . "$scratch/allowance"
    echo "$scratch"
}

# The checks, by name, as checks/CMakeLists.txt registers them: every function below this line
# is one, which mutants.py --table-only holds to the list there.
lint() {
    # The scripts and the test drivers: every shell script and every Python file of the tree.
    local found scripts pythons
    found=$(git ls-files '*.sh')
    mapfile -t scripts <<<"$found"
    found=$(git ls-files '*.py')
    mapfile -t pythons <<<"$found"
    shellcheck "${scripts[@]}" .ci/run
    pyflakes3 "${pythons[@]}"
}

# The release targets against their presets, the README's list of archives and what their
# toolchains need: once, since it reads only the sources.
targets() {
    python3 tests/targets.py .
}

# release.sh must refuse a folder that holds a file of no release's before it builds anything: the
# time limit fails a screen that lets the file through and goes on to build.
stray_file() {
    local dist status=0
    dist=$(mktemp -d -p "$piece_scratch")
    touch "$dist/release-notes.txt"
    exits_saying 1 "holds release-notes.txt, which is no release's" \
        "release.sh published beside a stray file, or failed otherwise" \
        timeout 60 scripts/release.sh "$dist" || status=$?
    return "$status"
}

# release.sh must refuse a commit tagged otherwise than its version, and take the one tagged so:
# in a throwaway clone, tagged each way in turn, with a cmake first on PATH that stops the release
# where it would start to build, just after the tags are read. Twice: the second time on the
# commit tagged as a release, as the checks of a release commit run.
tags() {
    local scratch said status wanted round
    scratch=$(throwaway_clone)
    mkdir "$scratch/bin"
    printf '#!/bin/sh\necho "tags: cmake stops the release here" >&2\nexit 3\n' >"$scratch/bin/cmake"
    chmod +x "$scratch/bin/cmake"
    for round in "as cloned" "on a release commit"; do
        git -C "$scratch/allowance" tag -l | xargs -r git -C "$scratch/allowance" tag -d >/dev/null
        git -C "$scratch/allowance" tag v0.0.0-wrong
        status=0
        said=$(PATH="$scratch/bin:$PATH" "$scratch/allowance/scripts/release.sh" "$scratch/dist" \
            2>&1) || status=$?
        wanted=$(sed -n 's/.*: its tag is \(v[0-9.]*\)$/\1/p' <<<"$said")
        if [ "$status" != 1 ] || [ -z "$wanted" ]; then
            printf 'release.sh took a commit tagged v0.0.0-wrong %s, or failed otherwise (status' \
                "$round" >&2
            printf ' %s):\n%s\n' "$status" "$said" >&2
            return 1
        fi
        git -C "$scratch/allowance" tag -d v0.0.0-wrong >/dev/null
        git -C "$scratch/allowance" tag "$wanted"
        exits_saying 3 "tags: cmake stops the release here" \
            "release.sh refused a commit tagged $wanted, its version's tag, $round" \
            env PATH="$scratch/bin:$PATH" "$scratch/allowance/scripts/release.sh" "$scratch/dist"
    done
}

# The README's test command, as the README writes it: workflow.sh runs that very command for the
# preset that it names, then proves that every test ran.
release() {
    local lines preset
    lines=$(grep -E '^    cmake --workflow' README.md) || true
    preset=$(sed -n -E 's/^    cmake --workflow --preset ([a-z0-9-]+)$/\1/p' <<<"$lines")
    if [ -z "$preset" ] || [ "$(wc -l <<<"$lines")" != 1 ]; then
        printf 'release: the README gives no one test command cmake --workflow --preset NAME:\n%s\n' \
            "$lines" >&2
        return 1
    fi
    scripts/workflow.sh "$preset"
}

# A workflow whose ctest is killed must fail, though cmake --workflow then exits with 0: in a
# throwaway clone, with a ctest that kills itself where cmake --workflow looks for it, beside the
# cmake that runs, first with no record of an earlier run, then with one that the clock dates
# after this run began, as one of the same second is: workflow.sh must remove it.
killed_ctest() {
    local scratch cmake build earlier status=0
    scratch=$(throwaway_clone)
    build=$scratch/allowance/build/release
    cmake=$(realpath "$(command -v cmake)")
    mkdir "$scratch/bin"
    cp "$cmake" "$scratch/bin/cmake"
    ln -s "${cmake%/bin/*}/share" "$scratch/share"
    # tests_ran.py asks the real one for the build's tests.
    # shellcheck disable=SC2016 # the $ are the stand-in's own
    printf '#!/bin/sh\n[ "$1" = --preset ] && kill -KILL $$\nexec "%s" "$@"\n' \
        "$(realpath "$(command -v ctest)")" >"$scratch/bin/ctest"
    chmod +x "$scratch/bin/ctest"
    for earlier in none passing; do
        if [ "$earlier" = passing ]; then
            # Every test of the build, run to a pass.
            ctest --test-dir "$build" -N --show-only=json-v1 | python3 -c '
import json, sys, xml.etree.ElementTree as tree
suite = tree.Element("testsuite")
for test in json.load(sys.stdin)["tests"]:
    tree.SubElement(suite, "testcase", name=test["name"], status="run")
tree.dump(suite)' >"$build/junit.xml"
            touch -d '+1 hour' "$build/junit.xml"
        fi
        exits_saying 1 "did not run to their end: ctest wrote no" \
            "workflow.sh passed a run whose ctest was killed (earlier record: $earlier)" \
            env PATH="$scratch/bin:$PATH" "$scratch/allowance/scripts/workflow.sh" release ||
            status=$?
        if [ "$status" != 0 ]; then
            break
        fi
    done
    return "$status"
}

# The checks, proven against the faults they exist for, planted one at a time.
mutants() {
    scripts/mutants.py
}

# The table of those faults, which must prove every test and check; and the run before any fault
# is planted, proven: in a throwaway clone whose release targets' presets are not what presets.py
# writes, check:targets fails already, so a fault that it is the catcher of must stop the run, not
# pass as caught.
mutants_table() {
    local scratch status=0
    scripts/mutants.py --table-only
    scratch=$(throwaway_clone)
    echo >>"$scratch/allowance/cmake/presets/targets.json"
    exits_saying 1 "check:targets fails before any fault is planted" \
        "mutants.py took a fault as caught by a check that failed without it" \
        "$scratch/allowance/scripts/mutants.py" --only "x86-64 tested on any processor" ||
        status=$?
    return "$status"
}

# g++ with every warning an error. Where the system's compiler is that g++, its program has the
# bytes that the release workflow has tested, and its tests would run them again.
gcc_build() {
    cmake --preset gcc >/dev/null
    cmake --build --preset gcc
    if cmp -s build/gcc/allowance build/release/allowance; then
        echo "The gcc build's program is the release build's, byte for byte: tested there."
    else
        scripts/workflow.sh gcc
    fi
}

clang_build() {
    scripts/workflow.sh clang
}

sanitize() {
    scripts/workflow.sh sanitize
}

# Every line and every branch of the program must be run by some test.
coverage() {
    cmake --preset coverage >/dev/null
    cmake --build --preset coverage
    # Counts left by an earlier run would hide what this one misses.
    find build/coverage -name '*.gcda' -delete
    rm -f build/coverage/junit.xml
    began=$(date +%s)
    ctest --preset coverage
    scripts/tests_ran.py coverage "$began"
    gcovr --root . --filter src/ --exclude-unreachable-branches --exclude-throw-branches \
        --print-summary --fail-under-line 100 --fail-under-branch 100 build/coverage
}

reproducible() {
    scripts/reproducible.sh
}

# What a start costs, against an empty process; the time per start is shown, not held to a target,
# since on a shared machine it measures the machine as much as the program.
bench() {
    bench/startup.py --report-time
}

# The benchmark's guard of its floor, proven: a floor that answers, and so is no empty process,
# must be refused, before the release is looked for.
bench_floor() {
    exits_saying 1 "floor, build/release/allowance, is no empty process" \
        "startup.py measured against a floor that is the program" \
        bench/startup.py --floor build/release/allowance
}

# As on a bare machine where .ci/run installed only what scripts/packages.sh lists, with every
# other package's programs and Python modules hidden (scripts/bare_machine.py): the native release
# target builds, in a throwaway clone, and the benchmark finds the tools that it runs, before it
# refuses a floor that is the program.
bare_machine() {
    local scratch status=0
    scratch=$(throwaway_clone)
    # shellcheck disable=SC2016 # the $ are the inner shell's
    exits_saying 0 "" "the native release target does not build on a bare machine" \
        scripts/bare_machine.py sh -c 'cd "$1" && cmake --preset "$2" &&
            cmake --build --preset "$2"' sh "$scratch/allowance" "linux-$(uname -m)" ||
        status=$?
    if [ "$status" != 0 ]; then
        return "$status"
    fi
    exits_saying 1 "floor, build/release/allowance, is no empty process" \
        "startup.py does not reach its floor on a bare machine" \
        scripts/bare_machine.py bench/startup.py --floor build/release/allowance
}

# clang prints how many warnings it left out of system headers, which no check is about; the
# status is clang-tidy's own. The clang build's compile commands are the ones clang-tidy
# understands: configured here too, for a tree where clang_build has not run.
tidy() {
    local found programs log status=0
    cmake --preset clang >/dev/null
    found=$(find src -name '*.cpp')
    mapfile -t programs <<<"$found"
    log=$(clang-tidy --quiet -p build/clang "${programs[@]}" 2>&1) || status=$?
    if [ -n "$log" ]; then
        sed -E '/^[0-9]+ warnings? generated\.$/d' <<<"$log"
    fi
    return "$status"
}

cppcheck_src() {
    cppcheck --std=c++17 --enable=warning,style,performance,portability --error-exitcode=1 \
        --suppress=missingIncludeSystem --quiet src/
}

format() {
    local found sources
    found=$(find src bench tests cmake -name '*.cpp' -o -name '*.hpp')
    mapfile -t sources <<<"$found"
    clang-format --dry-run --Werror "${sources[@]}"
}

if [ "${1:-}" = --piece ]; then
    piece_scratch=$(mktemp -d)
    trap 'rm -rf "$piece_scratch"' EXIT
    "$2"
    exit
fi

# The release step refuses a tree with changes that are not committed: at the start, not after
# minutes of other checks.
scripts/committed.sh check.sh

# Every tool that a later check needs, before any check builds: a missing one is named with its
# Debian package at the start, not found missing after a long build.
missing=$(scripts/packages.sh --missing)
if [ -n "$missing" ]; then
    echo "check.sh: these Debian packages are not installed: ${missing//$'\n'/ } (.ci/run" \
        "installs them)" >&2
    exit 1
fi

rm -rf build/checks/logs build/checks/junit.xml
cmake -S checks -B build/checks -G Ninja >/dev/null
began=$(date +%s)
status=0
# Every temporary file of the checks goes into a folder of this run's, which must be empty at the
# end: a check that leaves one behind, whether it passed or failed, fails the run.
temporary=$(mktemp -d)
# As on a bare machine, where only what packages.sh lists is installed.
TMPDIR=$temporary scripts/bare_machine.py ctest --test-dir build/checks \
    --parallel "${CHECK_JOBS:-$(nproc)}" --output-on-failure --output-junit junit.xml || status=$?
left=$(find "$temporary" -mindepth 1 -maxdepth 1 -printf ' %f')
rm -rf "$temporary"
if [ -n "$left" ]; then
    echo "check.sh: the checks left these behind in TMPDIR:$left" >&2
    status=1
fi
scripts/critical_path.py build/checks
# A check that was killed, skipped or left out fails the run, whatever ctest's status.
scripts/tests_ran.py checks "$began"
if [ "$status" != 0 ]; then
    exit "$status"
fi
printf '\nAll checks passed.\n'
