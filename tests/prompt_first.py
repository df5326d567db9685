"""Checks that the prompt reaches a pipe before the program waits for its input, as it must for
`allowance | tee log` to show it."""

import os
import select
import subprocess
import sys
import tempfile
import time

from harness import PROMPT, arguments, newlines, result, summary


def read_exactly(stream, size, seconds):
    """Reads `size` bytes, or what has come when `seconds` have passed; never waits for the end of
    the pipe, which wine's helper processes may hold open."""
    data = b""
    deadline = time.monotonic() + seconds
    while len(data) < size:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            break
        chunk = os.read(stream.fileno(), size - len(data))
        if not chunk:
            break
        data += chunk
    return data


def main():
    options = arguments(__doc__).parse_args()
    prompt = newlines(PROMPT, options.crlf)
    answer = newlines(result(191), options.crlf)
    # Standard error goes to a file, as in every other test, so that no pipe of CTest's is left
    # to wine's helper processes.
    with tempfile.TemporaryFile() as err, subprocess.Popen(
            options.program, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=err) as child:
        # The input is held back until the prompt has come.
        shown = read_exactly(child.stdout, len(prompt), 20)
        child.stdin.write(b"5\n")
        child.stdin.close()
        rest = read_exactly(child.stdout, len(answer), 60)
        status = child.wait(60)
        err.seek(0)
        complaint = err.read()
    failed = int((shown, rest, complaint, status) != (prompt, answer, b"", 0))
    if failed:
        print(f"FAIL: prompt {shown!r}, then {rest!r}, stderr {complaint!r}, status {status}")
    return summary("prompt_first", 1, failed)


if __name__ == "__main__":
    sys.exit(main())
