#!/bin/sh
# Measures what one run of the program costs beside starting an empty process: whole-process
# instructions (valgrind's callgrind, repeatable), peak resident memory (GNU time, the least of
# many runs) and the time per start over many starts from a shell loop, the programs taking turns
# so that all see the same machine. The rows, each as ratios to the first:
#   - an empty process built as PRESET builds the program, and the program so built;
#   - the released x86-64 program, static-pie on musl, and the empty process built as released,
#     the floor of a process.
# Then the sizes of the three released programs.
# Exits 1 when a figure misses its target. Targets are ratios within one run, not absolute times.
# --report-time prints the time per start but sets no target for it: on a machine whose other
# work takes a core, or whose own floor is near the target, it says more of the machine than of
# the program.
# Needs what the release presets need to configure and build: cmake, ninja, Python 3, mandoc,
# musl for x86-64 and arm64, g++-aarch64-linux-gnu, mingw-w64 and wrestool; and valgrind and GNU
# time.
# Usage: bench/startup.sh [--report-time] [PRESET]   (default: release)
set -eu
cd "$(dirname "$0")/.."
time_target=0.40
if [ "${1:-}" = --report-time ]; then
    time_target=
    shift
fi
preset=${1:-release}

# Usage: build PRESET TARGET...
build() {
    preset_name=$1
    shift
    cmake --preset "$preset_name" >/dev/null
    cmake --build --preset "$preset_name" --target "$@" >/dev/null
}
build "$preset" allowance empty_process
build linux-x86_64 allowance empty_process
build linux-aarch64 allowance
build windows-x64 allowance
empty=build/$preset/empty_process
developer=build/$preset/allowance
floor=build/linux-x86_64/empty_process
released=build/linux-x86_64/allowance

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
input=$scratch/input
echo 5 >"$input"
fail() {
    echo "startup.sh: $*" >&2
    exit 1
}

# A program that fails at once would look cheap: each must succeed, and the program must answer,
# before it is measured; and so must every run that is measured.
for program in "$empty" "$developer" "$released" "$floor"; do
    "$program" <"$input" >"$scratch/output" || fail "$program exited with status $?"
    case $program in
    "$developer" | "$released")
        if [ "$(tail -n 1 "$scratch/output")" != "To synoliko epidoma einai : 191 " ]; then
            fail "$program does not answer 5 with 191"
        fi
        ;;
    esac
done

instructions() {
    report=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" <"$input" 2>&1 \
        >/dev/null) || fail "$1 exited with status $? under valgrind"
    echo "$report" | sed -n 's/.*Collected : *//p'
}

# The least of many runs: the kernel's count of a process's resident pages varies from run to run
# by a tenth of a small program's, up and not down.
peak_kib() {
    least=
    run=0
    while [ "$run" -lt 21 ]; do
        kib=$(/usr/bin/time -f %M "$1" <"$input" 2>&1 >/dev/null) ||
            fail "$1 exited with status $? under GNU time"
        if [ -z "$least" ] || [ "$kib" -lt "$least" ]; then least=$kib; fi
        run=$((run + 1))
    done
    echo "$least"
}

now_ns() {
    date +%s%N
}

# Microseconds per start of each program given, one figure a line in the order given: the median,
# over ROUNDS rounds, of the mean of STARTS starts; the programs take turns within every round, so
# that a busy moment of the machine costs one round, not one program.
ROUNDS=21
STARTS=100
time_per_start() {
    round=0
    while [ "$round" -lt "$ROUNDS" ]; do
        index=0
        for program in "$@"; do
            index=$((index + 1))
            begin=$(now_ns)
            i=0
            while [ "$i" -lt "$STARTS" ]; do
                "$program" <"$input" >/dev/null || fail "$program exited with status $?"
                i=$((i + 1))
            done
            echo "$index $((($(now_ns) - begin) / STARTS / 1000))"
        done
        round=$((round + 1))
    done >"$scratch/times"
    index=0
    for program in "$@"; do
        index=$((index + 1))
        sed -n "s/^$index //p" "$scratch/times" | sort -n | sed -n "$((ROUNDS / 2 + 1))p"
    done
}

times=$(time_per_start "$empty" "$developer" "$released" "$floor")

missed=0
empty_ir=
# Usage: row NAME PROGRAM US [IR_TARGET KIB_TARGET US_TARGET]
# Prints the program's figures and their ratios to the empty process's, which the first row
# measures, and the targets it has: at most so many times the instructions, the memory and the
# time per start. Notes a miss.
row() {
    ir=$(instructions "$2")
    kib=$(peak_kib "$2")
    if [ -z "$empty_ir" ]; then
        empty_ir=$ir empty_kib=$kib empty_us=$3
    fi
    awk -v name="$1" -v ir="$ir" -v kib="$kib" -v us="$3" \
        -v ref_ir="$empty_ir" -v ref_kib="$empty_kib" -v ref_us="$empty_us" \
        -v ir_target="${4:-}" -v kib_target="${5:-}" -v us_target="${6:-}" 'BEGIN {
        printf "%-34s %12d %9d %9d us\n", name, ir, kib, us
        printf "%-34s %11.3fx %8.3fx %11.3fx\n", "  ratio", ir / ref_ir, kib / ref_kib, us / ref_us
        if (ir_target == "") exit 0
        printf "%-34s %11.3fx %8.3fx %12s\n", "  target, at most", ir_target, kib_target,
            us_target == "" ? "none" : sprintf("%.3fx", us_target)
        exit (ir / ref_ir > ir_target || kib / ref_kib > kib_target ||
            (us_target != "" && us / ref_us > us_target))
    }' || missed=1
}

printf '%-34s %12s %9s %12s\n' "" instructions "peak KiB" "per start"
row "empty process ($preset)" "$empty" "$(echo "$times" | sed -n 1p)"
row "allowance ($preset)" "$developer" "$(echo "$times" | sed -n 2p)" 1.10 1.50
row "allowance (released, musl)" "$released" "$(echo "$times" | sed -n 3p)" 0.05 0.50 "$time_target"
row "empty process (released): floor" "$floor" "$(echo "$times" | sed -n 4p)"

# Each released program and the most it may weigh.
printf '\n%-34s %12s %9s\n' "released program" bytes "at most"
for entry in linux-x86_64/allowance:64 linux-aarch64/allowance:96 windows-x64/allowance.exe:48; do
    program=build/${entry%:*}
    bytes=$(wc -c <"$program")
    most=$((${entry##*:} * 1024))
    printf '%-34s %12s %9s\n' "${program#build/}" "$bytes" "$most"
    if [ "$bytes" -gt "$most" ]; then missed=1; fi
done
exit "$missed"
