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

# Prints a new folder that holds a clone of the tree as allowance/, for a check to change or
# break: copied, not linked, so that the tree's own files stay as they are for the checks beside.
# It is inside the check's own scratch folder, which goes when the check ends, failed or not.
throwaway_clone() {
    local scratch
    scratch=$(mktemp -d -p "$check_scratch")
    git clone -q --no-hardlinks . "$scratch/allowance"
    echo "$scratch"
}
