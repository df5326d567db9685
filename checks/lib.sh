# shellcheck shell=bash
# Sourced first by every check of this folder: --help, strict mode, the top of the tree as the
# folder, a scratch folder of the check's own that goes when it ends, failed or not, and the
# helpers that the checks share.
# Usage: . "$(dirname "$0")/lib.sh"   (first, in checks/NAME.sh)
# shellcheck source=scripts/usage.sh
. "$(dirname "$0")/../scripts/usage.sh"
set -euo pipefail
cd "$(dirname "$0")/.."
check_scratch=$(mktemp -d)
trap 'rm -rf "$check_scratch"' EXIT
# Where reproducible_release leaves the release that it proved, for the benchmark: inside the
# build folder, since only a maintainer's release writes dist/.
# shellcheck disable=SC2034 # read by the checks that source this
proven_release=build/checks/release

# Runs COMMAND, which must exit with STATUS and say WORDS; where it does not, says FAULT, with its
# status and the end of what it wrote, and fails: the checks below prove a refusal so.
# Usage: exits_saying STATUS WORDS FAULT COMMAND...
exits_saying() {
    local wanted=$1 words=$2 fault=$3 said status=0
    shift 3
    said=$("$@" 2>&1) || status=$?
    if [ "$status" != "$wanted" ] || [[ $said != *"$words"* ]]; then
        printf '%s (status %s):\n%s\n' "$fault" "$status" "$(tail -n 20 <<<"$said")" >&2
        return 1
    fi
}

# Prints the files of the tree as it is whose names match PATTERN, one a line: those that git
# tracks and has not seen deleted, and the new ones that it does not ignore.
# Usage: tree_files PATTERN
tree_files() {
    git ls-files --cached --others --exclude-standard -- "$1" | while IFS= read -r file; do
        if [ -f "$file" ]; then
            printf '%s\n' "$file"
        fi
    done
}

# Prints a new folder that holds, as allowance/, a clone of the tree as it is, uncommitted
# changes too (scripts/snapshot.sh), for a check to build in, change or break: copied, not
# linked, so that the tree's own files stay as they are for the checks beside. It is inside the
# check's own scratch folder, which goes when the check ends, failed or not.
throwaway_clone() {
    local scratch snapshot
    scratch=$(mktemp -d -p "$check_scratch")
    snapshot=$(scripts/snapshot.sh)
    git clone -q --no-hardlinks . "$scratch/allowance"
    git -C "$scratch/allowance" reset -q --hard "$snapshot"
    echo "$scratch"
}
