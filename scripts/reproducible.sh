#!/bin/sh
# Makes the release twice, from two copies of this tree that differ in every way a build should
# not depend on, fails unless each holds exactly one archive for each target and the archives and
# SHA256SUMS come out byte for byte the same, and then checks one's archives with the other's sums,
# as a user would.
#   first:  its own path under TMPDIR, umask 022, TZ UTC, LC_ALL C, no SOURCE_DATE_EPOCH (so the
#           commit's time), as the calling user;
#   second: a longer path on another file system where there is one (/dev/shm, which lists a
#           folder in another order), umask 077, TZ 14 hours ahead, LC_ALL C.UTF-8,
#           SOURCE_DATE_EPOCH set and, when run as root, as the unprivileged user nobody; it
#           also starts later.
# Usage: scripts/reproducible.sh
set -eu
cd "$(dirname "$0")/.."
scratch=$(mktemp -d)
elsewhere=$scratch
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    elsewhere=$(mktemp -d -p /dev/shm)
fi
trap 'rm -rf "$scratch" "$elsewhere"' EXIT
# Others must reach the second copy.
chmod 755 "$elsewhere"

# The tree as it is, with its history and any change not yet committed, but no build output.
copy() {
    mkdir -p "$1"
    tar --exclude=./build --exclude=./dist -cf - . | tar -xf - -C "$1"
}
first=$scratch/first/allowance
second=$elsewhere/second/somewhere/deeper/other-name
copy "$first"
copy "$second"
epoch=$(git log -1 --format=%ct)

printf '\n== first release build, in %s\n' "$first"
(
    cd "$first"
    umask 022
    unset SOURCE_DATE_EPOCH
    TZ=UTC0 LC_ALL=C scripts/release.sh "$scratch/first/dist"
)

as_user=
if [ "$(id -u)" = 0 ]; then
    chown -R nobody:nogroup "$elsewhere/second"
    as_user="setpriv --reuid=nobody --regid=nogroup --clear-groups"
else
    echo "reproducible.sh: not root, so both builds are made by $(id -un)" >&2
fi
printf '\n== second release build, in %s\n' "$second"
(
    cd "$second"
    umask 077
    # shellcheck disable=SC2086
    $as_user env HOME="$elsewhere/second" TZ=XST-14 LC_ALL=C.UTF-8 SOURCE_DATE_EPOCH="$epoch" \
        scripts/release.sh "$elsewhere/second/dist"
)

printf '\n== comparing the two releases\n'
# Exactly one archive for each target, by the name that the target gives it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$first/build/linux-x86_64/CMakeCache.txt")
expected="allowance-$version-linux-aarch64.tar.gz
allowance-$version-linux-x86_64.tar.gz
allowance-$version-windows-x64.zip"
listed=$(sed 's/^[0-9a-f]*  //' "$scratch/first/dist/SHA256SUMS" | LC_ALL=C sort)
if [ "$listed" != "$expected" ]; then
    echo "reproducible.sh: SHA256SUMS lists $(echo "$listed" | paste -sd ' ' -)," \
        "not $(echo "$expected" | paste -sd ' ' -)" >&2
    exit 1
fi
diff -r "$scratch/first/dist" "$elsewhere/second/dist"
# As a user checks a download: the sums that one build wrote, against the other's archives.
cd "$scratch/first/dist"
sha256sum -c "$elsewhere/second/dist/SHA256SUMS"
echo "The two releases are the same, byte for byte."
