#!/usr/bin/env bash
# The release made twice and compared (release/reproducible.sh), from the tree as it is, in a
# throwaway clone; the release that it proves is left in build/checks/release for the benchmark.
# Usage: checks/reproducible_release.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

rm -rf "$proven_release"
mkdir -p "$proven_release"
scratch=$(throwaway_clone)
"$scratch/allowance/release/reproducible.sh" "$PWD/$proven_release"
