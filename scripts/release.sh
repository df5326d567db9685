#!/bin/sh
# Builds and tests the program for each target, and writes its release archives and their
# SHA256SUMS into DIR (default: dist/). The archives' bytes depend only on the sources and on
# SOURCE_DATE_EPOCH, which the archive writer takes from the last commit when it is not set.
# Usage: scripts/release.sh [DIR]
set -eu
dist=${1:-dist}
mkdir -p "$dist"
dist=$(cd "$dist" && pwd)
cd "$(dirname "$0")/.."
archives=
for target in linux-x86_64 linux-aarch64 windows-x64; do
    # The test suite makes the archive in the build folder and checks it there.
    cmake --workflow --preset "$target" --fresh
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "build/$target/CMakeCache.txt")
    for archive in "build/$target/allowance-$version-$target".tar.gz \
        "build/$target/allowance-$version-$target".zip; do
        if [ -f "$archive" ]; then
            cp "$archive" "$dist/"
            archives="$archives ${archive##*/}"
        fi
    done
done
cd "$dist"
# shellcheck disable=SC2086
sha256sum $archives >SHA256SUMS
printf '\nThe archives are in %s:\n' "$dist"
cat SHA256SUMS
