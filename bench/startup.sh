#!/bin/sh
# Measures what one run of the program costs beyond starting an empty process built the same way:
# whole-process instruction counts (valgrind's callgrind, repeatable) and peak resident memory
# (GNU time, the least of several runs). Needs cmake, ninja, valgrind and GNU time.
# Usage: bench/startup.sh [PRESET]   (default: release)
set -eu
cd "$(dirname "$0")/.."
preset=${1:-release}
build=build/$preset
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target allowance empty_process >/dev/null

instructions() {
    echo 5 | valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 >/dev/null |
        sed -n 's/.*Collected : *//p'
}

peak_kib() {
    least=
    for _ in 1 2 3 4 5; do
        kib=$(echo 5 | /usr/bin/time -f %M "$1" 2>&1 >/dev/null)
        if [ -z "$least" ] || [ "$kib" -lt "$least" ]; then least=$kib; fi
    done
    echo "$least"
}

program_ir=$(instructions "$build/allowance")
empty_ir=$(instructions "$build/empty_process")
program_kib=$(peak_kib "$build/allowance")
empty_kib=$(peak_kib "$build/empty_process")

printf '%-15s %14s %14s\n' "" instructions "peak KiB"
printf '%-15s %14s %14s\n' allowance "$program_ir" "$program_kib"
printf '%-15s %14s %14s\n' "empty process" "$empty_ir" "$empty_kib"
# The program should cost at most 10% more instructions and 50% more memory than the empty one.
awk -v a="$program_ir" -v b="$empty_ir" -v c="$program_kib" -v d="$empty_kib" 'BEGIN {
    printf "%-15s %13.3fx %13.3fx\n", "ratio", a / b, c / d
    printf "%-15s %13.3fx %13.3fx\n", "target, at most", 1.10, 1.50
    exit (a / b > 1.10 || c / d > 1.50)
}'
