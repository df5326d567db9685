#!/usr/bin/env bash
# Makes the release twice, from two copies of this tree that differ in every way a build should
# not depend on, and fails unless each holds exactly one archive for each release target
# (scripts/targets.sh) and the archives and SHA256SUMS come out byte for byte the same; then checks
# one's archives with the other's sums, as a user would. The first release is the one left in DIR
# (default: dist/), and only once it is proven: what users get is what was compared.
#   first:  its own path under TMPDIR, umask 022, TZ UTC, LC_ALL C, no SOURCE_DATE_EPOCH (so the
#           commit's time), as the calling user;
#   second: a longer path on another file system where there is one (/dev/shm, which lists a
#           folder in another order), umask 077, TZ 14 hours ahead, LC_ALL C.UTF-8,
#           SOURCE_DATE_EPOCH set and, when run as root, as the unprivileged user nobody; it
#           also starts later.
# Usage: scripts/reproducible.sh [DIR]
set -euo pipefail
dist=${1:-dist}
mkdir -p "$dist"
dist=$(cd "$dist" && pwd)
cd "$(dirname "$0")/.."
scratch=$(mktemp -d)
elsewhere=$scratch
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    elsewhere=$(mktemp -d -p /dev/shm)
fi
proven=
finish() {
    rm -rf "$scratch" "$elsewhere"
    if [ -z "$proven" ]; then
        rm -f "$dist"/allowance-*.tar.gz "$dist"/allowance-*.zip "$dist"/SHA256SUMS
    fi
}
trap finish EXIT
# Others must reach the second copy.
chmod 755 "$elsewhere"

# The tree as it is, with its history and any change not yet committed, but no build output.
first=$scratch/first/allowance
second=$elsewhere/second/somewhere/deeper/other-name
tar --exclude=./build --exclude=./dist -cf "$scratch/tree.tar" .
for copy in "$first" "$second"; do
    mkdir -p "$copy"
    tar -xf "$scratch/tree.tar" -C "$copy"
done
epoch=$(git log -1 --format=%ct)
targets=$(scripts/targets.sh)

printf '\n== first release build, in %s\n' "$first"
(
    cd "$first"
    umask 022
    unset SOURCE_DATE_EPOCH
    TZ=UTC0 LC_ALL=C scripts/release.sh "$dist"
)

as_user=()
if [ "$(id -u)" = 0 ]; then
    chown -R nobody:nogroup "$elsewhere/second"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
    echo "reproducible.sh: not root, so both builds are made by $(id -un)" >&2
fi
printf '\n== second release build, in %s\n' "$second"
(
    cd "$second"
    umask 077
    "${as_user[@]}" env HOME="$elsewhere/second" TZ=XST-14 LC_ALL=C.UTF-8 \
        SOURCE_DATE_EPOCH="$epoch" scripts/release.sh "$elsewhere/second/dist"
)

printf '\n== comparing the two releases\n'
# Exactly one archive for each target, by the name that the target gives it, and nothing else.
mapfile -t target_list <<<"$targets"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$first/build/${target_list[0]}/CMakeCache.txt")
listed=$(sed 's/^[0-9a-f]*  //' "$dist/SHA256SUMS")
for target in $targets; do
    named=$(grep -c -x -E "allowance-$version-$target\.(tar\.gz|zip)" <<<"$listed" || true)
    if [ "$named" != 1 ]; then
        echo "reproducible.sh: SHA256SUMS lists $named archives of $target, not 1:" $listed >&2
        exit 1
    fi
done
if [ "$(wc -l <<<"$listed")" != "${#target_list[@]}" ]; then
    echo "reproducible.sh: SHA256SUMS lists" $listed "for the targets" $targets >&2
    exit 1
fi
diff -r "$dist" "$elsewhere/second/dist"
# As a user checks a download: the sums that one build wrote, against the other's archives.
(cd "$dist" && sha256sum -c "$elsewhere/second/dist/SHA256SUMS")
proven=yes
echo "The two releases are the same, byte for byte; the first is in $dist."
