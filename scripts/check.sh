#!/usr/bin/env bash
# Runs every check that CI runs, on a tree whose changes are all committed: first that what they
# need is installed; then, as tests of the CTest project in checks/, as many at once as the
# machine has cores (CHECK_JOBS, or nproc), each as soon as what it needs is there: shellcheck and
# pyflakes on the scripts, that a release refuses a folder with a stray file and a commit with a
# wrong tag, the test suite as the README builds it, every test and some checks proven against
# faults planted in the tree, g++ and clang++ with warnings as errors, the sanitizers, full line
# and branch coverage, the release for every release target made twice and compared, the start-up
# benchmark of the released program, clang-tidy, cppcheck and the format check. Each test step
# must have run every test of its build (scripts/tests_ran.py), and the checks must all have run,
# each to a pass. Each check's whole log is in build/checks/logs/, and a check that fails shows
# the end of it; at the end come each check's time and the critical path.
# Usage: scripts/check.sh            every check
#        scripts/check.sh --piece NAME   one check, as the CTest project runs it
set -euo pipefail
cd "$(dirname "$0")/.."

# The checks, by name, as checks/CMakeLists.txt registers them.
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
    local dist status=0 said
    dist=$(mktemp -d)
    touch "$dist/release-notes.txt"
    said=$(timeout 60 scripts/release.sh "$dist" 2>&1) || status=$?
    rm -r "$dist"
    if [ "$status" != 1 ] || [[ $said != *"holds release-notes.txt, which is no release's"* ]]; then
        printf 'release.sh published beside a stray file, or failed otherwise (status %s):\n%s\n' \
            "$status" "$said" >&2
        return 1
    fi
}

# release.sh must refuse a commit tagged otherwise than its version, and take the one tagged so:
# in a throwaway clone, tagged each way in turn, with a cmake first on PATH that stops the release
# where it would start to build, just after the tags are read.
tags() {
    local scratch said status=0 wanted
    scratch=$(mktemp -d)
    # Copied, not linked, so that the tree's own files stay as they are for the checks beside.
    git clone -q --no-hardlinks . "$scratch/allowance"
    mkdir "$scratch/bin"
    printf '#!/bin/sh\necho "tags: cmake stops the release here" >&2\nexit 3\n' >"$scratch/bin/cmake"
    chmod +x "$scratch/bin/cmake"
    git -C "$scratch/allowance" tag v0.0.0-wrong
    said=$(PATH="$scratch/bin:$PATH" "$scratch/allowance/scripts/release.sh" "$scratch/dist" 2>&1) ||
        status=$?
    wanted=$(sed -n 's/.*: its tag is \(v[0-9.]*\)$/\1/p' <<<"$said")
    if [ "$status" != 1 ] || [ -z "$wanted" ]; then
        printf 'release.sh took a commit tagged v0.0.0-wrong, or failed otherwise (status %s):\n%s\n' \
            "$status" "$said" >&2
        rm -rf "$scratch"
        return 1
    fi
    git -C "$scratch/allowance" tag -d v0.0.0-wrong >/dev/null
    git -C "$scratch/allowance" tag "$wanted"
    status=0
    said=$(PATH="$scratch/bin:$PATH" "$scratch/allowance/scripts/release.sh" "$scratch/dist" 2>&1) ||
        status=$?
    rm -rf "$scratch"
    if [ "$status" != 3 ] || [[ $said != *"tags: cmake stops the release here"* ]]; then
        printf 'release.sh refused a commit tagged %s, its version'"'"'s tag (status %s):\n%s\n' \
            "$wanted" "$status" "$said" >&2
        return 1
    fi
}

release() {
    scripts/workflow.sh release
}

# The checks, proven against the faults they exist for, planted one at a time.
mutants() {
    scripts/mutants.py
}

# The table of those faults, which must prove every test.
mutants_table() {
    scripts/mutants.py --table-only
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

# clang prints how many warnings it left out of system headers, which no check is about; the
# status is clang-tidy's own. The clang build's compile commands are the ones clang-tidy
# understands.
tidy() {
    local found programs log status=0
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
ctest --test-dir build/checks --parallel "${CHECK_JOBS:-$(nproc)}" --output-on-failure \
    --output-junit junit.xml || status=$?
scripts/critical_path.py build/checks
# A check that was killed, skipped or left out fails the run, whatever ctest's status.
scripts/tests_ran.py checks "$began"
if [ "$status" != 0 ]; then
    exit "$status"
fi
printf '\nAll checks passed.\n'
