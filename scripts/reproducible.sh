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
# A release is made of commits only: an uncommitted change would be packed, and dated by the
# commit before it.
changes=$(git status --porcelain)
if [ -n "$changes" ]; then
    printf 'reproducible.sh: the tree has changes that are not committed, which a release would ship under the last commit'"'"'s date: commit them, or stash them, first:\n%s\n' \
        "$changes" >&2
    exit 1
fi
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

# The tree with its history, but no build output.
first=$scratch/first/allowance
second=$elsewhere/second/somewhere/deeper/other-name
tar --exclude=./build --exclude=./dist -cf "$scratch/tree.tar" .
for copy in "$first" "$second"; do
    mkdir -p "$copy"
    tar -xf "$scratch/tree.tar" -C "$copy"
done
epoch=$(env -u SOURCE_DATE_EPOCH scripts/source_date_epoch.sh)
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
# Exactly the archives that the targets' builds state, and nothing else.
wanted=$(for target in $targets; do
    stated=$(cat "$first/build/$target/release-archive.txt")
    echo "${stated##*/}"
done | sort)
listed=$(sed 's/^[0-9a-f]*  //' "$dist/SHA256SUMS" | sort)
if [ "$listed" != "$wanted" ]; then
    printf 'reproducible.sh: SHA256SUMS lists\n%s\nnot the archives that the builds state:\n%s\n' \
        "$listed" "$wanted" >&2
    exit 1
fi
if ! diff -r -q "$dist" "$elsewhere/second/dist"; then
    echo "reproducible.sh: the two releases differ; diffoscope shows where:" >&2
    # Its status is 1 for a difference, which is known by now; this fails either way.
    # The two folders' own owners, modes and times differ by design; the archives' entries are
    # compared in full.
    diffoscope --exclude-directory-metadata=yes "$dist" "$elsewhere/second/dist" >&2 || true
    exit 1
fi
# As a user checks a download: the sums that one build wrote, against the other's archives.
(cd "$dist" && sha256sum -c "$elsewhere/second/dist/SHA256SUMS")
proven=yes
echo "The two releases are the same, byte for byte; the first is in $dist."
