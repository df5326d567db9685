#!/usr/bin/env bash
# As on a bare machine where .ci/run installed only what scripts/packages.sh lists, with every
# other package's programs and Python modules hidden (scripts/hide_unlisted.py): the benchmark
# finds the tools that it runs, and refuses a floor that is the program; and the native release
# target builds, in a throwaway clone. The quick step first, so that a fault it finds costs no
# build.
# Usage: checks/bare_machine.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

exits_saying 1 "floor, build/release/allowance, is no empty process" \
    "startup.py does not reach its floor on a bare machine" \
    python3 -m scripts.hide_unlisted python3 -m tests.bench.startup --floor build/release/allowance
scratch=$(throwaway_clone)
# shellcheck disable=SC2016 # the $ are the inner shell's
exits_saying 0 "" "the native release target does not build on a bare machine" \
    python3 -m scripts.hide_unlisted sh -c 'cd "$1" && cmake --preset "$2" &&
        cmake --build --preset "$2"' sh "$scratch/allowance" "linux-$(uname -m)"
