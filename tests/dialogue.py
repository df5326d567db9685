"""Runs the program on a table of inputs and checks its output byte for byte, its exit status and
what it leaves unread of its input."""

import sys

from tests.harness import PROMPT, REJECTION, arguments, newlines, result, run_on_file, shorten, summary

# name, standard input, what follows the prompt on standard output, what the next reader of the
# input finds, and any arguments
CASES = [
    ("no children", b"0\n", result(0), b"\n"),
    ("one child", b"1\n", result(18), b"\n"),
    ("two children", b"2\n", result(36), b"\n"),
    ("three children", b"3\n", result(71), b"\n"),
    ("four children", b"4\n", result(118), b"\n"),
    ("five children", b"5\n", result(191), b"\n"),
    ("six children", b"6\n", result(264), b"\n"),
    ("seven children", b"7\n", result(337), b"\n"),
    ("eight children", b"8\n", result(410), b"\n"),
    ("nine children", b"9\n", result(483), b"\n"),
    ("ten children", b"10\n", result(556), b"\n"),
    ("eleven children", b"11\n", result(629), b"\n"),
    ("twelve children", b"12\n", result(702), b"\n"),
    ("just above the range", b"13\n", REJECTION, b"\n"),
    ("just below the range", b"-1\n", REJECTION, b"\n"),
    ("minus zero", b"-0\n", result(0), b"\n"),
    ("plus sign", b"+5\n", result(191), b"\n"),
    ("arguments are ignored", b"5\n", result(191), b"\n", "13", "--help"),
    ("two signs", b"-+5\n", REJECTION, b"+5\n"),
    ("sign apart from its digits", b"- 5\n", REJECTION, b" 5\n"),
    ("sign alone", b"+", REJECTION, b""),
    ("sign alone on its line", b"+\n", REJECTION, b"\n"),
    ("sign before a letter", b"  -x\n", REJECTION, b"x\n"),
    ("every kind of white space first", b" \t\n\v\f\r\n\n7\n", result(337), b"\n"),
    ("no newline at the end", b"7", result(337), b""),
    ("letters after the digits", b"3abc\n", result(71), b"abc\n"),
    ("letters right after the digits", b"12abc", result(702), b"abc"),
    # The bytes on either side of the digits end a number, and those beside the white space that
    # is skipped cannot begin one.
    ("slash after the digits", b"5/\n", result(191), b"/\n"),
    ("colon after the digits", b"5:\n", result(191), b":\n"),
    ("backspace first", b"\b5\n", REJECTION, b"\b5\n"),
    ("shift out first", b"\x0e5\n", REJECTION, b"\x0e5\n"),
    ("unit separator first", b"\x1f5\n", REJECTION, b"\x1f5\n"),
    ("exclamation mark first", b"!5\n", REJECTION, b"!5\n"),
    ("decimal fraction", b"4.9\n", result(118), b".9\n"),
    ("leading zero is not octal", b"012\n", result(702), b"\n"),
    ("hexadecimal prefix", b"0x5\n", result(0), b"x5\n"),
    ("two numbers", b"5 6\n", result(191), b" 6\n"),
    # More than one buffer of the C library's stream on either side of the number.
    ("many leading zeros", b"0" * 100_000 + b"5\n", result(191), b"\n"),
    ("long white-space run", b" " * 100_000 + b"5\n", result(191), b"\n"),
    ("much more after the number", b"5 " + bytes(range(256)) * 400, result(191),
     b" " + bytes(range(256)) * 400),
    ("letters", b"abc\n", REJECTION, b"abc\n"),
    ("empty input", b"", REJECTION, b""),
    ("only white space", b" \n\t\n", REJECTION, b""),
    ("largest int", b"2147483647\n", REJECTION, b"\n"),
    ("smallest int", b"-2147483648\n", REJECTION, b"\n"),
    ("wraps to 5 in 32 bits", b"4294967301\n", REJECTION, b"\n"),
    ("negative, wraps to 5 in 32 bits", b"-4294967291\n", REJECTION, b"\n"),
    ("wraps to 5 in 64 bits", b"18446744073709551621\n", REJECTION, b"\n"),
    ("ten thousand digits", b"1" * 10_000 + b"\n", REJECTION, b"\n"),
]

# What the other tests type where any count with a total would do, and the line that answers it:
# a row of the table above, so that a change of the schedule is made there alone.
SAMPLE_INPUT, SAMPLE_ANSWER = next((given, shown) for name, given, shown, *_ in CASES
                                   if name == "five children")


def check(program, windows, reference):
    """Runs every case and returns how many failed; `program` is the emulator, if any, and the
    program. `reference`, a program that reads its number with scanf("%d"), is run by the same
    emulator. The next reader of the input must find what the reference leaves and, but on Windows,
    whose C runtime keeps what its stream read ahead, what the table says."""
    failed = 0
    for name, given, answer, unread, *args in CASES:
        faults = []
        left_by_scanf = run_on_file(program[:-1] + [reference], given)[3]
        if not windows and left_by_scanf != unread:
            faults.append(f"scanf leaves {left_by_scanf[:60]!r}, not {unread[:60]!r} as the table says")
        expected = (0, newlines(PROMPT + answer, windows), b"",
                    left_by_scanf if windows else unread)
        actual = run_on_file(program + args, given)
        if actual != expected:
            faults.append(f"expected {shorten(expected)!r}\n  actual   {shorten(actual)!r}")
        if faults:
            failed += 1
            print(f"FAIL {name}: input {given[:60]!r}\n  " + "\n  ".join(faults))
    return failed


def main():
    parser = arguments(__doc__)
    parser.add_argument("--reference", required=True,
                        help="a program that reads with scanf(\"%%d\") and writes nothing")
    options = parser.parse_args()
    failed = check(options.program, options.windows, options.reference)
    return summary("dialogue", len(CASES), failed)


if __name__ == "__main__":
    sys.exit(main())
