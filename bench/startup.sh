#!/bin/sh
# Measures what one run of the program costs beside starting an empty process built the same way:
# whole-process instruction counts (valgrind's callgrind, repeatable) and peak resident memory
# (GNU time, the least of several runs). Then the same for the released x86-64 program, which is
# static-pie and so skips the dynamic loader, against the same dynamically linked empty process;
# and the sizes of the three released programs. Exits 1 when a figure misses its target.
# Needs cmake, ninja, valgrind, GNU time, and the aarch64 and mingw-w64 cross compilers.
# Usage: bench/startup.sh [PRESET]   (default: release)
set -eu
cd "$(dirname "$0")/.."
preset=${1:-release}

build() {
    cmake --preset "$1" >/dev/null
    shift
    cmake --build --preset "$@" >/dev/null
}
build "$preset" "$preset" --target allowance empty_process
for target in linux-x86_64 linux-aarch64 windows-x64; do
    build "$target" "$target" --target allowance
done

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

empty_ir=$(instructions "build/$preset/empty_process")
empty_kib=$(peak_kib "build/$preset/empty_process")
missed=0

# Prints a row for a program and its ratios to the empty process, and whether they meet the
# targets: at most $3 times the instructions and $4 times the memory.
compare() {
    ir=$(instructions "$2")
    kib=$(peak_kib "$2")
    awk -v name="$1" -v a="$ir" -v b="$empty_ir" -v c="$kib" -v d="$empty_kib" \
        -v ir_target="$3" -v kib_target="$4" 'BEGIN {
        printf "%-26s %14s %14s\n", name, a, c
        printf "%-26s %13.3fx %13.3fx\n", "  ratio", a / b, c / d
        printf "%-26s %13.3fx %13.3fx\n", "  target, at most", ir_target, kib_target
        exit (a / b > ir_target || c / d > kib_target)
    }' || missed=1
}

printf '%-26s %14s %14s\n' "" instructions "peak KiB"
printf '%-26s %14s %14s\n' "empty process" "$empty_ir" "$empty_kib"
compare "allowance ($preset)" "build/$preset/allowance" 1.10 1.50
compare "allowance (released)" build/linux-x86_64/allowance 0.55 0.75

printf '\n%-26s %14s\n' "released program" "bytes"
for program in build/linux-x86_64/allowance build/linux-aarch64/allowance \
    build/windows-x64/allowance.exe; do
    printf '%-26s %14s\n' "${program#build/}" "$(wc -c <"$program")"
done
exe=$(wc -c <build/windows-x64/allowance.exe)
printf '%-26s %14s\n' "  .exe target, at most" $((48 * 1024))
if [ "$exe" -gt $((48 * 1024)) ]; then missed=1; fi
exit "$missed"
