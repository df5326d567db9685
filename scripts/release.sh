#!/usr/bin/env bash
# Builds and tests the program for each release target (scripts/targets.sh), and writes its release
# archives and their SHA256SUMS into DIR (default: dist/). The archives' bytes depend only on the
# sources and on SOURCE_DATE_EPOCH, which the archive writer takes from the last commit when it is
# not set. Stops, with a line that says why, unless each target's build made the one archive that
# it states in release-archive.txt. DIR may hold only what an earlier release wrote, which goes
# first; anything else stops it before it builds.
# Usage: scripts/release.sh [DIR]
set -euo pipefail
dist=${1:-dist}
mkdir -p "$dist"
dist=$(cd "$dist" && pwd)
cd "$(dirname "$0")/.."

shopt -s nullglob dotglob
for file in "$dist"/*; do
    case ${file##*/} in
    allowance-*.tar.gz | allowance-*.zip | SHA256SUMS) ;;
    *)
        echo "release.sh: $dist holds ${file##*/}, which is no release's: give a folder that holds" \
            "only an earlier release, or none" >&2
        exit 1
        ;;
    esac
done
rm -f "$dist"/allowance-*.tar.gz "$dist"/allowance-*.zip "$dist"/SHA256SUMS

targets=$(scripts/targets.sh)
archives=()
for target in $targets; do
    build=build/$target
    # No archive of an earlier build may pass for this one's.
    rm -f "$build"/allowance-*.tar.gz "$build"/allowance-*.zip "$build/release-archive.txt"
    # The test suite makes the archive in the build folder and checks it there; the build states
    # the archive's path.
    cmake --workflow --preset "$target" --fresh
    stated=$(cat "$build/release-archive.txt")
    made=("$build"/allowance-*.tar.gz "$build"/allowance-*.zip)
    if [ "${#made[@]}" != 1 ] || [ "$(realpath "${made[0]}")" != "$(realpath "$stated")" ]; then
        echo "release.sh: the $target build made ${made[*]:-no archive}, not its one $stated" >&2
        exit 1
    fi
    cp "$stated" "$dist/"
    archives+=("${stated##*/}")
done
cd "$dist"
sha256sum -- "${archives[@]}" >SHA256SUMS
printf '\nThe archives are in %s:\n' "$dist"
cat SHA256SUMS
