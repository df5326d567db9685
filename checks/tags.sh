#!/usr/bin/env bash
# release.sh must refuse a commit tagged otherwise than its version, and take the one tagged so:
# in a throwaway clone, tagged each way in turn, with a cmake first on PATH that stops each
# target's build as it starts, after the tags are read: xargs then stops the release with 123.
# Twice: the second time on the commit tagged as a release, as the checks of a release commit run.
# Usage: checks/tags.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

scratch=$(throwaway_clone)
mkdir "$scratch/bin"
printf '#!/bin/sh\necho "tags: cmake stops the release here" >&2\nexit 3\n' >"$scratch/bin/cmake"
chmod +x "$scratch/bin/cmake"
for round in "as cloned" "on a release commit"; do
    git -C "$scratch/allowance" tag -l | xargs -r git -C "$scratch/allowance" tag -d >/dev/null
    git -C "$scratch/allowance" tag v0.0.0-wrong
    status=0
    said=$(PATH="$scratch/bin:$PATH" "$scratch/allowance/release/release.sh" "$scratch/dist" \
        2>&1) || status=$?
    wanted=$(sed -n 's/.*: its tag is \(v[0-9.]*\)$/\1/p' <<<"$said")
    if [ "$status" != 1 ] || [ -z "$wanted" ]; then
        printf 'release.sh took a commit tagged v0.0.0-wrong %s, or failed otherwise (status' \
            "$round" >&2
        printf ' %s):\n%s\n' "$status" "$said" >&2
        exit 1
    fi
    git -C "$scratch/allowance" tag -d v0.0.0-wrong >/dev/null
    git -C "$scratch/allowance" tag "$wanted"
    exits_saying 123 "tags: cmake stops the release here" \
        "release.sh refused a commit tagged $wanted, its version's tag, $round" \
        env PATH="$scratch/bin:$PATH" "$scratch/allowance/release/release.sh" "$scratch/dist"
done
