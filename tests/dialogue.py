"""Runs the program on a table of inputs and checks its output byte for byte and its exit status."""

import sys

from harness import PROMPT, REJECTION, arguments, newlines, result, run, summary

# name, standard input, what follows the prompt on standard output, and any arguments
CASES = [
    ("no children", b"0\n", result(0)),
    ("one child", b"1\n", result(18)),
    ("two children", b"2\n", result(36)),
    ("three children", b"3\n", result(71)),
    ("four children", b"4\n", result(118)),
    ("five children", b"5\n", result(191)),
    ("six children", b"6\n", result(264)),
    ("seven children", b"7\n", result(337)),
    ("eight children", b"8\n", result(410)),
    ("nine children", b"9\n", result(483)),
    ("ten children", b"10\n", result(556)),
    ("eleven children", b"11\n", result(629)),
    ("twelve children", b"12\n", result(702)),
    ("just above the range", b"13\n", REJECTION),
    ("just below the range", b"-1\n", REJECTION),
    ("minus zero", b"-0\n", result(0)),
    ("plus sign", b"+5\n", result(191)),
    ("arguments are ignored", b"5\n", result(191), "13", "--help"),
    ("two signs", b"-+5\n", REJECTION),
    ("sign apart from its digits", b"- 5\n", REJECTION),
    ("sign alone", b"+", REJECTION),
    ("every kind of white space first", b" \t\n\v\f\r\n\n7\n", result(337)),
    ("no newline at the end", b"7", result(337)),
    ("letters after the digits", b"3abc\n", result(71)),
    # The bytes on either side of the digits end a number, and those beside the white space that
    # is skipped cannot begin one.
    ("slash after the digits", b"5/\n", result(191)),
    ("colon after the digits", b"5:\n", result(191)),
    ("backspace first", b"\b5\n", REJECTION),
    ("shift out first", b"\x0e5\n", REJECTION),
    ("unit separator first", b"\x1f5\n", REJECTION),
    ("exclamation mark first", b"!5\n", REJECTION),
    ("decimal fraction", b"4.9\n", result(118)),
    ("leading zero is not octal", b"012\n", result(702)),
    ("hexadecimal prefix", b"0x5\n", result(0)),
    ("two numbers", b"5 6\n", result(191)),
    ("many leading zeros", b"0" * 100_000 + b"5\n", result(191)),
    ("long white-space run", b" " * 100_000 + b"5\n", result(191)),
    ("letters", b"abc\n", REJECTION),
    ("empty input", b"", REJECTION),
    ("only white space", b" \n\t\n", REJECTION),
    ("largest int", b"2147483647\n", REJECTION),
    ("smallest int", b"-2147483648\n", REJECTION),
    ("wraps to 5 in 32 bits", b"4294967301\n", REJECTION),
    ("negative, wraps to 5 in 32 bits", b"-4294967291\n", REJECTION),
    ("wraps to 5 in 64 bits", b"18446744073709551621\n", REJECTION),
    ("ten thousand digits", b"1" * 10_000 + b"\n", REJECTION),
]


def check(program, crlf):
    """Runs every case and returns how many failed; `program` is the emulator, if any, and the
    program."""
    failed = 0
    for name, given, answer, *args in CASES:
        expected = (0, newlines(PROMPT + answer, crlf), b"")
        actual = run(program + args, given)
        if actual != expected:
            failed += 1
            print(f"FAIL {name}: input {given[:60]!r}\n  expected {expected!r}\n  actual   {actual!r}")
    return failed


def main():
    options = arguments(__doc__).parse_args()
    return summary("dialogue", len(CASES), check(options.program, options.crlf))


if __name__ == "__main__":
    sys.exit(main())
