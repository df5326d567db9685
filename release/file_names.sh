# shellcheck shell=bash
# The names of a release's files, the one statement of them, which release.sh and reproducible.sh
# source. Beside the targets' archives, whose names their builds write into release-archive.txt, a
# release of VERSION holds its source archive, the record of its build and the sums of them all.
# Usage: . "$(dirname "$0")/file_names.sh"   (in a script of release/)
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    # shellcheck source=scripts/usage.sh
    . "$(dirname "$0")/../scripts/usage.sh"
fi
release_source() { echo "allowance-$1.tar.gz"; }
release_record() { echo "allowance-$1.spdx.json"; }
release_sums=SHA256SUMS

# Whether a file of that name may be a release's, of any version and target.
is_release_file() {
    # shellcheck disable=SC2254 # the record's name for any version is a glob
    case $1 in
    allowance-*.tar.gz | allowance-*.zip | $(release_record '*') | "$release_sums") return 0 ;;
    esac
    return 1
}

# Removes from FOLDER every file that may be a release's.
remove_release() {
    local file
    for file in "$1"/*; do
        if [ -f "$file" ] && is_release_file "${file##*/}"; then
            rm -f "$file"
        fi
    done
}
