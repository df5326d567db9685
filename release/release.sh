#!/usr/bin/env bash
# Builds and tests the release targets at once, and writes the release into DIR (default: dist/):
# what each target's build makes (its archive, its Debian package), the source archive, the
# record of the build and SHA256SUMS. Stops, saying why, on uncommitted changes, a version that
# NEWS or a tag of the commit does not match, and a DIR that holds files of no release. The options
# and SOURCE are in MAINTAINING.md, "The release and its two builds".
# Usage: release/release.sh [--untested] [--targets 'TARGET ...'] [DIR [SOURCE]]
# shellcheck source=scripts/usage.sh
. "$(dirname "$0")/../scripts/usage.sh"
set -euo pipefail

# The steps, in order; each sets what the next ones read.
main() {
    read_options "$@"
    refuse_what_is_no_release
    choose_targets
    build_targets
    gather_files
    record_and_sum
    # The release as its users check it: its record, its source archive, and the READMEs'
    # commands that check a download.
    python3 -m release.release_check "$dist" README.md doc/README.txt.in "$version"
    printf '\nThe release is in %s:\n' "$dist"
    cat "$dist/$sums"
}

read_options() {
    untested=
    only=
    while [ $# -gt 0 ]; do
        case $1 in
        --untested) untested=yes ;;
        --targets)
            only=${2:?release.sh: --targets needs the targets, in one word}
            shift
            ;;
        *) break ;;
        esac
        shift
    done
    # Before anything is made: a release is made of commits alone.
    if [ -e "$(dirname "$0")/../.git" ]; then
        "$(dirname "$0")/require_committed.sh" release.sh
    fi
    dist=${1:-dist}
    given_source=
    if [ -n "${2:-}" ]; then
        given_source=$(realpath "$2")
    fi
    mkdir -p "$dist"
    dist=$(cd "$dist" && pwd)
    cd "$(dirname "$0")/.."
}

# A folder of other files, a version that NEWS or a tag does not name, a tree without history
# and without its source archive.
refuse_what_is_no_release() {
    local strays newest tags tag names
    strays=$(python3 -m release.file_names strays "$dist")
    if [ -n "$strays" ]; then
        echo "release.sh: $dist holds ${strays//$'\n'/, }, which is no release's: give a folder" \
            "that holds only an earlier release, or none" >&2
        exit 1
    fi
    # The version is the project's; NEWS must tell it first, and a tag must name it.
    version=$(python3 -m cmake.presets.facts version)
    if [[ ! $version =~ ^[0-9]+(\.[0-9]+)*$ ]]; then
        echo "release.sh: cmake/ProjectFacts.cmake states no version of numbers and dots" >&2
        exit 1
    fi
    newest=$(grep -m 1 '^allowance [0-9]' NEWS || true)
    if [ "$newest" != "allowance $version" ]; then
        echo "release.sh: NEWS has no entry for allowance $version first (its newest is" \
            "'${newest:-none}'): write what changed in it" >&2
        exit 1
    fi
    history=
    if [ -e .git ]; then
        history=yes
        tags=$(git tag --points-at HEAD)
        for tag in $tags; do
            if [ "$tag" != "v$version" ]; then
                echo "release.sh: the commit is tagged $tag, but the version is $version: its" \
                    "tag is v$version" >&2
                exit 1
            fi
        done
    fi
    names=$(python3 -m release.file_names names "$version")
    { read -r source; read -r top; read -r record; read -r sums; } <<<"$names"
    if [ -z "$history" ] && { [ -z "$given_source" ] || [ "${given_source##*/}" != "$source" ] ||
        [ ! -f "$given_source" ]; }; then
        echo "release.sh: the tree has no git history, so give the source archive that it was" \
            "unpacked from, $source, after DIR" >&2
        exit 1
    fi
    python3 -m release.file_names remove "$dist"
}

choose_targets() {
    local named target
    targets=$(python3 -m cmake.presets.generate --targets)
    if [ -n "$only" ]; then
        read -r -a named <<<"$only"
        for target in "${named[@]}"; do
            if ! grep -q -x -F -e "$target" <<<"$targets"; then
                echo "release.sh: $target is no release target" \
                    "(python3 -m cmake.presets.generate --targets)" >&2
                exit 1
            fi
        done
        targets=$(printf '%s\n' "${named[@]}")
    fi
}

# The targets at once, as many as there are cores (CHECK_JOBS, or nproc), each with its log in
# build/TARGET.log; xargs fails if any does.
build_targets() {
    xargs -P "${CHECK_JOBS:-$(nproc)}" -I TARGET scripts/run_logged.sh build/TARGET.log \
        "release.sh: the target TARGET" release/build_target.sh TARGET ${untested:+--untested} \
        <<<"$targets"
}

# What each target's build states that it makes, which must be what it made, and the source
# archive.
gather_files() {
    local target builds=() stated path
    files=()
    for target in $targets; do
        builds+=("build/$target")
    done
    stated=$(python3 -m release.made --check "${builds[@]}")
    while read -r path; do
        cp "$path" "$dist/"
        files+=("${path##*/}")
    done <<<"$stated"
    if [ -n "$history" ]; then
        # The commit's tree, dated by the commit, and with it, in release/commit.txt, the commit
        # and its date; gzip told so, whatever the builder's git configuration says.
        git -c tar.tar.gz.command="gzip -cn" archive --format=tar.gz --prefix="$top/" \
            -o "$dist/$source" HEAD
    else
        cp "$given_source" "$dist/$source"
    fi
    files+=("$source")
}

record_and_sum() {
    local listed
    mapfile -t listed <<<"$targets"
    python3 -m release.spdx_record "$dist/$record" "$dist/$source" "$version" "${listed[@]}"
    files+=("$record")
    (cd "$dist" && sha256sum -- "${files[@]}" >"$sums")
}

main "$@"
