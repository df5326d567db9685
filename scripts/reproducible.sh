#!/usr/bin/env bash
# Makes the release twice, first from a clone of this tree, then from the source archive of the
# first, in ways that differ in all that a build should not depend on. Fails unless the first
# holds exactly one archive for each release target (scripts/targets.sh), the record of the build
# and the source archive, and the second the same, each byte for byte as the first's, with the
# same sums; then checks one's archives with the other's sums, as a user would. The first release
# is the one left in DIR (default: dist/), and only once it is proven: what users get is what was
# compared.
#   first:  a clone of the tree with its history, on its own path under TMPDIR, umask 022, TZ UTC,
#           LC_ALL C, no SOURCE_DATE_EPOCH (so the commit's time), as the calling user;
#   second: the source archive unpacked, with no history and no SOURCE_DATE_EPOCH, as a
#           distribution builds, on a longer path with a space, an apostrophe and letters
#           outside ASCII in it, on another file system where there is one
#           (/dev/shm, which lists a folder in another order), umask 077, TZ 14 hours ahead,
#           LC_ALL C.UTF-8, the posix mingw-w64 compilers first on PATH by the names of the
#           system's alternatives and, when run as root, as the unprivileged user nobody; it also
#           starts later. It makes each target's archive without the target's other tests, since
#           the comparison proves its bytes the first build's, and runs the native release
#           workflow with its tests, as a distribution does.
# Usage: scripts/reproducible.sh [DIR]
set -euo pipefail
dist=${1:-dist}
mkdir -p "$dist"
dist=$(cd "$dist" && pwd)
cd "$(dirname "$0")/.."
scripts/committed.sh reproducible.sh
scratch=$(mktemp -d)
elsewhere=$scratch
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    elsewhere=$(mktemp -d -p /dev/shm)
fi
proven=
finish() {
    rm -rf "$scratch" "$elsewhere"
    if [ -z "$proven" ]; then
        rm -f "$dist"/allowance-*.tar.gz "$dist"/allowance-*.zip "$dist"/allowance-*.spdx.json \
            "$dist"/SHA256SUMS
    fi
}
trap finish EXIT
# Others must reach the second copy.
chmod 755 "$elsewhere"

# The commit with its history, but no build output, for the first build; the second is built from
# the first's source archive, as a distribution builds. A clone, not a copy of the folder: other
# checks may be writing in the folder meanwhile, git's own files and Python's caches among them.
first=$scratch/first/allowance
second="$elsewhere/second/some deeper path/it's here/Ελληνικά/other-name"
mkdir -p "${first%/*}" "${second%/*}"
git clone -q --no-hardlinks . "$first"
targets=$(scripts/targets.sh)

printf '\n== first release build, in %s\n' "$first"
(
    cd "$first"
    umask 022
    unset SOURCE_DATE_EPOCH
    TZ=UTC0 LC_ALL=C scripts/release.sh "$dist"
)

# Exactly the archives that the targets' builds state, and two files more: the record of the
# build and the source archive, as release.sh names them.
stated=()
for target in $targets; do
    archive=$(cat "$first/build/$target/release-archive.txt")
    stated+=("${archive##*/}")
done
wanted=$(printf '%s\n' "${stated[@]}" | sort)
listed=$(sed 's/^[0-9a-f]*  //' "$dist/SHA256SUMS" | sort)
others=$(comm -13 <(echo "$wanted") <(echo "$listed"))
source=$(grep -x '.*\.tar\.gz' <<<"$others" || true)
if [ "$(comm -12 <(echo "$wanted") <(echo "$listed"))" != "$wanted" ] ||
    [ "$(wc -l <<<"$others")" != 2 ] || [ -z "$source" ] ||
    ! grep -q -x '.*\.spdx\.json' <<<"$others"; then
    printf 'reproducible.sh: SHA256SUMS lists\n%s\nnot what the release must hold: %s\n%s\n' \
        "$listed" "the archives that the builds state, a record and a source archive:" "$wanted" >&2
    exit 1
fi
tar -xzf "$dist/$source" -C "${second%/*}"
mv "${second%/*}/${source%.tar.gz}" "$second"
cp "$dist/$source" "$elsewhere/second/"

# The other mingw-w64 compilers, of the posix thread model, first on PATH under the names whose
# alternatives the system chooses: a toolchain that names its compiler by such a name builds
# other bytes.
alternatives=$elsewhere/second/alternatives
mkdir -p "$alternatives"
for tool in /usr/bin/x86_64-w64-mingw32-*-posix; do
    ln -s "$tool" "$alternatives/$(basename "${tool%-posix}")"
done
if [ ! -e "$alternatives/x86_64-w64-mingw32-g++" ]; then
    echo "reproducible.sh: the posix mingw-w64 compiler is not installed" \
        "(Debian: g++-mingw-w64-x86-64-posix)" >&2
    exit 1
fi

as_user=()
if [ "$(id -u)" = 0 ]; then
    chown -R nobody:nogroup "$elsewhere/second"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
    echo "reproducible.sh: not root, so both builds are made by $(id -un)" >&2
fi
printf '\n== second release build, from %s, in %s\n' "$source" "$second"
(
    cd "$second"
    umask 077
    "${as_user[@]}" env -u SOURCE_DATE_EPOCH HOME="$elsewhere/second" TZ=XST-14 LC_ALL=C.UTF-8 \
        PATH="$alternatives:$PATH" scripts/release.sh --untested "$elsewhere/second/dist" \
        "$elsewhere/second/$source"
)

printf '\n== comparing the two releases\n'
# The same files, each once, with the same bytes.
other=$elsewhere/second/dist
if [ "$(ls -A "$dist")" != "$(ls -A "$other")" ]; then
    printf 'reproducible.sh: the first release holds\n%s\nand the second\n%s\n' "$(ls -A "$dist")" \
        "$(ls -A "$other")" >&2
    exit 1
fi
differ=()
for file in "$dist"/*; do
    name=${file##*/}
    if ! cmp -s "$dist/$name" "$other/$name"; then
        differ+=("$name")
    fi
done
if [ "${#differ[@]}" != 0 ]; then
    echo "reproducible.sh: the two releases differ in ${differ[*]}; diffoscope shows where:" >&2
    # Its status is 1 for a difference, which is known by now; this fails either way.
    for name in "${differ[@]}"; do
        diffoscope "$dist/$name" "$other/$name" >&2 || true
    done
    exit 1
fi
# As a user checks a download: the sums that one build wrote, against the other's archives.
(cd "$dist" && sha256sum -c "$other/SHA256SUMS")
proven=yes
echo "The two releases are the same, byte for byte; the first is in $dist."
