"""Compares the program with a model of its reading and its schedule over generated inputs: what it
writes, and where it stops reading.

The model reads with a regular expression and sums the allowance child by child, so that it shares
nothing with the program's code. A mismatch prints the seed, which --seed replays.
"""

import os
import random
import re
import sys
from concurrent.futures import ProcessPoolExecutor
from functools import partial

from tests.harness import PROMPT, REJECTION, arguments, newlines, result, run_on_file, shorten, summary

SPACE = b" \t\n\v\f\r"
# The reading takes white space and a sign even when no digit follows them.
LEADING_NUMBER = re.compile(rb"[ \t\n\v\f\r]*([+-]?)(0*([0-9]+))?")
PER_CHILD = [18, 18, 35, 47] + [73] * 8


def model(given):
    """What the program should print after its prompt for `given` on standard input, and what it
    should leave unread."""
    match = LEADING_NUMBER.match(given)
    unread = given[match.end():]
    sign, number, digits = match.groups()
    if number is None:
        return REJECTION, unread
    # Comparing lengths first keeps int() away from strings too long for it to convert.
    count = int(digits) if len(digits) <= 2 else len(PER_CHILD) + 1
    if sign == b"-" and count != 0 or count > len(PER_CHILD):
        return REJECTION, unread
    return result(sum(PER_CHILD[:count])), unread


def white_space(rng):
    length = rng.choice([0, 0, 1, 3, 20, 5000])
    return bytes(rng.choice(SPACE) for _ in range(length))


def digits(rng):
    choice = rng.randrange(4)
    if choice == 0:
        return b"%d" % rng.randrange(15)
    if choice == 1:
        # Next to the limits of 32- and 64-bit integers, and values that wrap there into 0 to 12.
        base = rng.choice([2**31, 2**32, 2**63, 2**64, 10 * 2**32])
        return b"%d" % (base + rng.randrange(-3, 14))
    length = rng.choice([1, 2, 3, 9, 10, 11, 19, 20, 21, 40, 300])
    return bytes(rng.choice(b"0123456789") for _ in range(length))


def generate(rng):
    if rng.randrange(10) == 0:
        return rng.randbytes(rng.randrange(12))
    sign = rng.choice([b"", b"", b"+", b"-", b"++", b"+-", b"-+", b"--", b"- "])
    zeros = b"0" * rng.choice([0, 0, 1, 2, 50])
    number = digits(rng) if rng.randrange(8) else b""
    trailing = rng.choice([b"", b"\n", b" 7\n", b".9", b"x5", b"-3", b"\x00", b"\x1a1",
                           rng.randbytes(4)])
    return white_space(rng) + sign + zeros + number + trailing


def check(program, windows, given):
    """(given, what the model expects, what the program did)."""
    answer, unread = model(given)
    expected = (0, newlines(PROMPT + answer, windows), b"", unread)
    actual = run_on_file(program, given)
    if windows:
        # Where the next reader starts is the C runtime's to say, not the program's.
        expected, actual = expected[:3], actual[:3]
    return given, expected, actual


def main():
    parser = arguments(__doc__)
    parser.add_argument("--seed", type=int, default=20261222, help="makes the inputs")
    parser.add_argument("--count", type=int, default=3000, help="how many inputs to try")
    options = parser.parse_args()
    rng = random.Random(options.seed)
    inputs = [generate(rng) for _ in range(options.count)]

    failed = 0
    # Processes, not threads: threads that start programs take turns at Python's lock, and with
    # four of them the same runs took twice the processor time.
    with ProcessPoolExecutor(len(os.sched_getaffinity(0))) as pool:
        for given, expected, actual in pool.map(partial(check, options.program, options.windows),
                                                inputs, chunksize=50):
            if actual != expected:
                failed += 1
                if failed <= 5:
                    print(f"FAIL input {given[:80]!r}\n  expected {shorten(expected)!r}\n"
                          f"  actual   {shorten(actual)!r}")
    if failed:
        print(f"seed {options.seed} gave mismatches: replay with --seed {options.seed}")
    return summary("differential", len(inputs), failed)


if __name__ == "__main__":
    sys.exit(main())
