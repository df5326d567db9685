"""Checks that a failure to read or write a standard stream is reported and ends with status 1.

POSIX only: it needs /dev/full and streams closed before the program starts.
"""

import os
import sys

from harness import PROMPT, arguments, run, summary


def closing(fd):
    return lambda: os.close(fd)


def main():
    options = arguments(__doc__).parse_args()
    with open("/dev/full", "wb") as full:
        directory = os.open(os.path.dirname(os.path.abspath(__file__)), os.O_RDONLY)
        # name, run options, expected (status, stdout, stderr)
        cases = [
            ("disk full", dict(stdin=b"5\n", stdout=full),
             (1, b"", b"allowance: write error: No space left on device\n")),
            ("stdout closed", dict(stdin=b"5\n", preexec_fn=closing(1)),
             (1, b"", b"allowance: write error: Bad file descriptor\n")),
            ("stdin is a directory", dict(stdin=directory),
             (1, PROMPT, b"allowance: read error: Is a directory\n")),
            ("stdin closed", dict(preexec_fn=closing(0)),
             (1, PROMPT, b"allowance: read error: Bad file descriptor\n")),
        ]
        failed = 0
        for name, how, expected in cases:
            actual = run(options.program, **how)
            if actual != expected:
                failed += 1
                print(f"FAIL {name}:\n  expected {expected!r}\n  actual   {actual!r}")
        os.close(directory)
    return summary("io_faults", len(cases), failed)


if __name__ == "__main__":
    sys.exit(main())
