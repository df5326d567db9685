#!/usr/bin/env bash
# release.sh and reproducible.sh refuse what must not become a release, each before it builds
# anything, in a throwaway clone: a tree with uncommitted changes, naming the file and leaving
# no folder behind; a folder that holds a file of no release's; a commit tagged otherwise than
# its version. And release.sh takes the commit tagged with its version, as cloned and on a
# release commit. Each release is given one target, and a cmake first on PATH stops its build as
# it starts, so that a refusal that lets its fault through fails at once: xargs then stops the
# release with 123.
# Usage: checks/release_refusals.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

scratch=$(throwaway_clone)
tree=$scratch/allowance
mkdir "$scratch/bin"
# Scripts still run: the targets' facts are CMake's to evaluate.
# shellcheck disable=SC2016 # the stand-in's own words, expanded when it runs
printf '#!/bin/sh\n[ "$1" = -P ] && exec %s "$@"\n%s\nexit 3\n' "$(command -v cmake)" \
    'echo "release_refusals: cmake stops the release here" >&2' >"$scratch/bin/cmake"
chmod +x "$scratch/bin/cmake"
export PATH="$scratch/bin:$PATH"
# One target: each refusal comes before any build, and a release let through stops at its first
# target's cmake, so more targets would only start more builds that stop at once.
targets=$(cd "$tree" && python3 -m cmake.presets.generate --targets)
only=${targets%%$'\n'*}

echo >>"$tree/src/main.cpp"
for script in release.sh reproducible.sh; do
    exits_saying 1 "src/main.cpp" "$script took a tree with uncommitted changes" \
        "$tree/release/$script" "$scratch/unmade"
    if [ -e "$scratch/unmade" ]; then
        echo "$script left $scratch/unmade behind when it refused the tree" >&2
        exit 1
    fi
done
git -C "$tree" checkout -q -- src/main.cpp

dist=$(mktemp -d -p "$check_scratch")
touch "$dist/release-notes.txt"
exits_saying 1 "holds release-notes.txt, which is no release's" \
    "release.sh published beside a stray file, or failed otherwise" \
    "$tree/release/release.sh" --targets "$only" "$dist"

for round in "as cloned" "on a release commit"; do
    git -C "$tree" tag -l | xargs -r git -C "$tree" tag -d >/dev/null
    git -C "$tree" tag v0.0.0-wrong
    status=0
    said=$("$tree/release/release.sh" --targets "$only" "$scratch/dist" 2>&1) || status=$?
    wanted=$(sed -n 's/.*: its tag is \(v[0-9.]*\)$/\1/p' <<<"$said")
    if [ "$status" != 1 ] || [ -z "$wanted" ]; then
        printf 'release.sh took a commit tagged v0.0.0-wrong %s, or failed otherwise (status' \
            "$round" >&2
        printf ' %s):\n%s\n' "$status" "$said" >&2
        exit 1
    fi
    git -C "$tree" tag -d v0.0.0-wrong >/dev/null
    git -C "$tree" tag "$wanted"
    exits_saying 123 "release_refusals: cmake stops the release here" \
        "release.sh refused a commit tagged $wanted, its version's tag, $round" \
        "$tree/release/release.sh" --targets "$only" "$scratch/dist"
done
