#!/usr/bin/env bash
# Makes the release twice: from a clone of this tree, then by reprotest from the first's source
# archive, varied in all that a build should not depend on. Leaves the first in DIR (default:
# dist/) only once the two are the same, byte for byte. The logs of the first build's tests stay
# in build/reproducible/first/, which it names at the end, as they are gone with its clone. What
# each build varies, and why, is in MAINTAINING.md, "The release and its two builds".
# Usage: release/reproducible.sh [DIR]
# shellcheck source=scripts/usage.sh
. "$(dirname "$0")/../scripts/usage.sh"
set -euo pipefail

# The steps, in order; each sets what the next ones read.
main() {
    prepare "$@"
    first_build
    check_listed
    lay_out_second
    second_build
    # As a user checks a download; the second build's sums are the first's, byte for byte.
    (cd "$dist" && sha256sum -c "$sums")
    proven=yes
    echo "The two releases are the same, byte for byte; the first is in $dist."
}

# The folders of both builds, and what goes when the script ends, however it ends.
prepare() {
    "$(dirname "$0")/require_committed.sh" reproducible.sh
    dist=${1:-dist}
    mkdir -p "$dist"
    dist=$(cd "$dist" && pwd)
    cd "$(dirname "$0")/.."
    scratch=$(mktemp -d)
    elsewhere=$scratch
    memory=$(scripts/memory_folder.sh)
    if [ -n "$memory" ]; then
        elsewhere=$(mktemp -d -p "$memory")
    fi
    proven=
    logs=$PWD/build/reproducible/first
    first=$scratch/first/allowance
    trap finish EXIT
    # Others must reach the second copy.
    chmod 755 "$elsewhere"
}

finish() {
    if [ -d "$first/build" ]; then
        rm -rf "$logs"
        mkdir -p "$logs"
        (cd "$first/build" && find . \( -name 'LastTest*.log' -o -name junit.xml \) \
            -exec cp --parents {} "$logs" \;)
        printf 'reproducible.sh: the logs of the first build'"'"'s tests are in %s\n' "$logs" >&2
    fi
    rm -rf "$scratch" "$elsewhere"
    if [ -z "$proven" ]; then
        python3 -m release.file_names remove "$dist"
    fi
}

# The first build, from a clone.
first_build() {
    # The commit with its history, but no build output, for the first build; the second is built
    # from the first's source archive, as a distribution builds. A clone, not a copy of the
    # folder: other checks may be writing in the folder meanwhile, git's own files and Python's
    # caches among them. reprotest reads its folders' names from a protocol that a space splits,
    # and its scripts do not quote them all: the name outside ASCII is kept, the space and the
    # apostrophe are proven by the copy of the tree that faults.py builds and tests.
    second=$elsewhere/second/source/allowance
    mkdir -p "${first%/*}" "${second%/*}"
    git clone -q --no-hardlinks . "$first"
    targets=$(python3 -m cmake.presets.generate --targets)

    printf '\n== first release build, in %s\n' "$first"
    (
        cd "$first"
        umask 022
        unset SOURCE_DATE_EPOCH
        TZ=UTC0 LC_ALL=C release/release.sh "$dist"
    )

}

# Exactly the archives and packages that the targets' builds state, and two files more: the record
# of the build and the source archive, as release.sh names them.
check_listed() {
    local folders=() target names any_source any_record
    for target in $targets; do
        folders+=("$first/build/$target")
    done
    wanted=$(python3 -m release.made "${folders[@]}" | sed 's|.*/||' | sort)
    # Their names for any version.
    names=$(python3 -m release.file_names names '*')
    { read -r any_source; read -r _; read -r any_record; read -r sums; } <<<"$names"
    listed=$(sed 's/^[0-9a-f]*  //' "$dist/$sums" | sort)
    others=$(comm -13 <(echo "$wanted") <(echo "$listed"))
    source=
    record=
    while read -r name; do
        # shellcheck disable=SC2053 # the right sides are globs
        if [[ $name == $any_source ]]; then
            source=$name
        elif [[ $name == $any_record ]]; then
            record=$name
        fi
    done <<<"$others"
    if [ "$(comm -12 <(echo "$wanted") <(echo "$listed"))" != "$wanted" ] ||
        [ "$(wc -l <<<"$others")" != 2 ] || [ -z "$source" ] || [ -z "$record" ]; then
        printf 'reproducible.sh: %s lists\n%s\nnot what the release must hold: %s\n%s\n' \
            "$sums" "$listed" \
            "the files that the builds state, a record and a source archive:" "$wanted" >&2
        exit 1
    fi
}

# The second build's source, from the first's source archive, and what it is compared with.
lay_out_second() {
    tar -xzf "$dist/$source" -C "${second%/*}"
    mv "${second%/*}/${source%.tar.gz}" "$second"
    cp "$dist/$source" "$elsewhere/second/"
    # What reprotest compares the second build with: the first release alone, laid out as reprotest
    # keeps a build's artifacts, under source-root/ and then the folder that the second writes to.
    control=$elsewhere/second/control
    mkdir -p "$control/source-root/dist"
    mapfile -t files <<<"$listed"
    (cd "$dist" && cp "$sums" "${files[@]}" "$control/source-root/dist/")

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

}

second_build() {
    # reprotest builds in a folder of its own under TMPDIR, with a name outside ASCII in its path.
    builds=$elsewhere/second/Ελληνικά
    mkdir -p "$builds"
    # Its processors drawn from this run's own (release/taskset.py).
    mkdir "$elsewhere/second/bin"
    cp release/taskset.py "$elsewhere/second/bin/taskset"
    as_user=()
    if [ "$(id -u)" = 0 ]; then
        chown -R nobody:nogroup "$elsewhere/second"
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    else
        echo "reproducible.sh: not root, so both builds are made by $(id -un)" >&2
    fi
    printf '\n== second release build, from %s, by reprotest in %s\n' "$source" "$builds"
    # Without sudo, reprotest varies the host and domain name in a user namespace of the build's own
    # (unshare -r --uts), and warns that the build may fail: where the kernel allows no such
    # namespace, it does, and says so.
    echo "reproducible.sh: reprotest's warnings below, that it does not use sudo for domain_host" \
        "and that user namespaces must be allowed, are expected: it varies the host and domain" \
        "name in a user namespace instead"
    # The first build had every processor; the second has as many as reprotest draws, from more than
    # half of them to all, so that it takes about the first's time.
    cpus=$(($(nproc) / 2))
    # Each target's archive, and beside it the native release workflow with its tests, as a
    # distribution runs it; the build fails where either does.
    build="export PATH=$alternatives:\$PATH; scripts/workflow.sh release --fresh & tested=\$!;"
    build+=" release/release.sh --untested dist $elsewhere/second/$source; made=\$?;"
    build+=" wait \$tested && [ \$made = 0 ]"
    "${as_user[@]}" env -u SOURCE_DATE_EPOCH HOME="$elsewhere/second" TMPDIR="$builds" \
        PATH="$elsewhere/second/bin:$PATH" \
        reprotest --verbosity 1 --min-cpus=$((cpus > 0 ? cpus : 1)) --control-build "$control" \
        --vary=-user_group,-fileordering,-time,locales.locale=C.UTF-8 --source-root "$second" \
        "$build" 'dist/*' || {
        echo "reproducible.sh: the second release differs from the first, or its build failed:" \
            "reprotest says which above" >&2
        exit 1
    }

}

main "$@"
