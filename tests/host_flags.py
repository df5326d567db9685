"""Fails when a compile or link command of the build chooses the processor otherwise than its
toolchain states: -march=native makes the bytes depend on the builder's processor, and any other
choice of processor, instruction set or floating-point unit that the toolchain file does not state
in musl_cxx_flags may make a program that does not start on the oldest processor that it is for,
or that starts there only by chance. Reads the commands from the build's Ninja file, where every
flag of every command stands, whichever way it came in."""

import re
import sys

from tests.harness import arguments, summary

# A flag that chooses the processor, its instruction set or its floating-point unit.
PROCESSOR_FLAG = re.compile(r"(?<!\S)-m(?:arch|tune|cpu|fpu|float-abi|isa)=\S+"
                            r"|(?<!\S)-m(?:no-)?(?:mmx|sse[\d.a-z]*|avx\w*|3dnow\w*|fma\w*)(?!\S)")


def main():
    parser = arguments(__doc__, program=False)
    parser.add_argument("--stated", action="append", default=[], metavar="FLAG",
                        help="a flag that the toolchain file states, which may choose; given as "
                        "--stated=FLAG, once for each")
    parser.add_argument("build_file", help="the build's build.ninja")
    options = parser.parse_args()
    with open(options.build_file, encoding="utf-8") as commands:
        found = sorted({flag for line in commands for flag in PROCESSOR_FLAG.findall(line)}
                       - set(options.stated))
    for flag in found:
        print(f"FAIL {options.build_file}: a command of the build has {flag}, which the "
              "toolchain does not state")
    return summary("host_flags", 1, 1 if found else 0)


if __name__ == "__main__":
    sys.exit(main())
