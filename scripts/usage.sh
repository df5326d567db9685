# shellcheck shell=bash
# Sourced first by every script of the tree: with --help or -h, prints the script's opening
# comment, which says what it does and how to call it, and exits with 0.
# Usage: . "$(dirname "$0")/usage.sh"   (first, in a script of scripts/; from another folder, the
#        path to this one)
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
    awk 'NR > 1 && /^# shellcheck / { next } NR > 1 && /^#/ { sub(/^# ?/, ""); print; next }
        NR > 1 { exit }' "$0"
    exit 0
fi
