#!/usr/bin/env bash
# Prints the Debian packages that the checks need, one a line: those of the tools that
# scripts/check.sh runs itself, then those that each configure preset of CMakePresets.json lists
# under vendor.allowance.debianPackages, so that a new target brings its own. The one list of
# them: .ci/run installs it and check.sh refuses to start without it.
set -euo pipefail
cd "$(dirname "$0")/.."
own=(cmake ninja-build g++ clang-tidy clang-format cppcheck valgrind time git
    shellcheck pyflakes3 diffoscope-minimal)
# reproducible.sh builds the Windows program a second time with the other alternative of its
# compiler first on PATH.
own+=(g++-mingw-w64-x86-64-posix)
printf '%s\n' "${own[@]}"
python3 -c '
import json
for preset in json.load(open("CMakePresets.json"))["configurePresets"]:
    for package in preset.get("vendor", {}).get("allowance", {}).get("debianPackages", []):
        print(package)
'
