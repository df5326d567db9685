#!/bin/sh
# Builds and tests the program for each target, and writes its release archives and their
# SHA256SUMS into DIR (default: dist/). The archives' bytes depend only on the sources and on
# SOURCE_DATE_EPOCH, which the archive writer takes from the last commit when it is not set.
# Stops, with a line that says why, unless each target's build made its archive under the name that
# the target gives it.
# Usage: scripts/release.sh [DIR]
set -eu
dist=${1:-dist}
mkdir -p "$dist"
dist=$(cd "$dist" && pwd)
cd "$(dirname "$0")/.."
archives=
for target in linux-x86_64 linux-aarch64 windows-x64; do
    # No archive of an earlier build may pass for this one's.
    rm -f "build/$target"/allowance-*.tar.gz "build/$target"/allowance-*.zip
    # The test suite makes the archive in the build folder and checks it there.
    cmake --workflow --preset "$target" --fresh
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "build/$target/CMakeCache.txt")
    case $target in
    windows-*) archive=allowance-$version-$target.zip ;;
    *) archive=allowance-$version-$target.tar.gz ;;
    esac
    if [ ! -f "build/$target/$archive" ]; then
        made=$(cd "build/$target" && ls allowance-*.tar.gz allowance-*.zip 2>/dev/null | paste -sd ' ' -)
        echo "release.sh: the $target build made no $archive${made:+, but $made}" >&2
        exit 1
    fi
    cp "build/$target/$archive" "$dist/"
    archives="$archives $archive"
done
cd "$dist"
# shellcheck disable=SC2086
sha256sum $archives >SHA256SUMS
printf '\nThe archives are in %s:\n' "$dist"
cat SHA256SUMS
