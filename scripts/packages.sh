#!/usr/bin/env bash
# Prints the Debian packages that the checks need, one a line: the tools that the checks run, and
# what each configure preset lists under vendor.allowance.debianPackages, so that a new target
# brings its own. The one list of them: .ci/run installs them, and check.sh refuses to start
# while one is missing, which --missing prints.
# Usage: scripts/packages.sh [--missing]
# shellcheck source=scripts/usage.sh
. "$(dirname "$0")/usage.sh"
set -euo pipefail
cd "$(dirname "$0")/.."
own=(cmake ninja-build g++ clang-tidy clang-format cppcheck valgrind git
    shellcheck pyflakes3 diffoscope-minimal)
# reproducible.sh builds the Windows program a second time with the other alternative of its
# compiler first on PATH.
own+=(g++-mingw-w64-x86-64-posix)
# reprotest makes that second build and compares it with the first.
own+=(reprotest)
listed=$(
    printf '%s\n' "${own[@]}"
    python3 -m cmake.presets.generate --packages
)
sort -u <<<"$listed" | while read -r package; do
    if [ "${1:-}" != --missing ] ||
        [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]; then
        echo "$package"
    fi
done
