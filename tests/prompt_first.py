"""Checks that the prompt reaches a pipe before the program waits for its input, as it must for
`allowance | tee log` to show it."""

import subprocess
import sys
import tempfile

from tests.dialogue import SAMPLE_ANSWER, SAMPLE_INPUT
from tests.harness import PROMPT, arguments, newlines, patience, read_exactly, summary


def main():
    options = arguments(__doc__).parse_args()
    prompt = newlines(PROMPT, options.windows)
    answer = newlines(SAMPLE_ANSWER, options.windows)
    # Standard error goes to a file, as in every other test, so that no pipe of CTest's is left
    # to wine's helper processes.
    with tempfile.TemporaryFile() as err, subprocess.Popen(
            options.program, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=err) as child:
        # The input is held back until the prompt has come.
        shown = read_exactly(child.stdout.fileno(), len(prompt), patience(options.program))
        child.stdin.write(SAMPLE_INPUT)
        child.stdin.close()
        rest = read_exactly(child.stdout.fileno(), len(answer), 60)
        status = child.wait(60)
        err.seek(0)
        complaint = err.read()
    failed = int((shown, rest, complaint, status) != (prompt, answer, b"", 0))
    if shown != prompt:
        print(f"FAIL: the prompt did not come before the input: {shown!r} came")
    elif failed:
        print(f"FAIL: prompt {shown!r}, then {rest!r}, stderr {complaint!r}, status {status}")
    return summary("prompt_first", 1, failed)


if __name__ == "__main__":
    sys.exit(main())
