"""What the program is expected to say, and a way to run it as a shell would."""

import argparse
import ctypes
import os
import select
import subprocess
import tempfile
import time

PROMPT = b"Dwste ton arithmo twn paidiwn: \n"
REJECTION = b"Mh egkyros arithmos paidiwn \n"


def time_scale():
    """How many times its limits a test gives the program on this machine now: the setting
    ALLOWANCE_TIME_SCALE where it is given, or else the machine's load over the last minute for
    each of its processors, and at least 1. The load is the whole machine's, and so is divided
    by all its processors, not by those that the test may run on. A limit is there to end a hang,
    and a busy machine makes no hang: the tests' waits for what must come end as soon as it
    comes, so a wider limit costs time only where the program is wrong."""
    given = os.environ.get("ALLOWANCE_TIME_SCALE")
    if given:
        return float(given)
    return max(1.0, os.getloadavg()[0] / os.cpu_count())


SCALE = time_scale()
# Seconds that one run may take, under an emulator too, on an idle machine.
TIMEOUT = 120 * SCALE


def patience(program):
    """Seconds to wait for what the program must do at once, such as write its prompt, or end
    after a failure, before a test takes it as waiting instead: a native program takes
    milliseconds, and an emulator, which the command then begins with, some seconds to start."""
    return (5 if len(program) == 1 else 20) * SCALE


# ptrace from the C library, with <sys/ptrace.h>'s numbers, for the tests and the benchmark that
# stop a program at a system call or at its end.
LIBC = ctypes.CDLL(None, use_errno=True)
LIBC.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
PTRACE_TRACEME, PTRACE_CONT, PTRACE_GETREGS, PTRACE_SETREGS, PTRACE_SYSCALL = 0, 7, 12, 13, 24
PTRACE_SETOPTIONS = 0x4200
PTRACE_O_TRACESYSGOOD, PTRACE_O_TRACEEXIT, PTRACE_O_EXITKILL = 0x1, 0x40, 0x100000


def result(total):
    return b"To synoliko epidoma einai : %d \n" % total


def arguments(description, program=True):
    """Parses the options every driver takes; `program` is the emulator, if any, and the program."""
    parser = argparse.ArgumentParser(description=description)
    if program:
        parser.add_argument("--windows", action="store_true",
                            help="the program runs on Windows's C runtime: its text streams end "
                            "lines with CR LF, and at exit it keeps what its stream read ahead of "
                            "a file")
        parser.add_argument("program", nargs="+")
    return parser


def run(command, stdin=b"", preexec_fn=None, cwd=None):
    """Runs command and returns (exit status, stdout, stderr).

    The streams are files, not pipes: wine's helper processes outlive the program and keep
    inherited pipes open, so a pipe's end of file could be a long time coming. stdin may be bytes
    or an open file, or a descriptor.
    """
    with tempfile.TemporaryFile() as given, tempfile.TemporaryFile() as out, \
            tempfile.TemporaryFile() as err:
        if isinstance(stdin, bytes):
            given.write(stdin)
            given.seek(0)
            stdin = given
        status = subprocess.run(command, stdin=stdin, stdout=out, stderr=err, cwd=cwd,
                                preexec_fn=preexec_fn, timeout=TIMEOUT, check=False).returncode
        out.seek(0)
        err.seek(0)
        return status, out.read(), err.read()


def run_on_file(command, given):
    """Runs command with the bytes `given` as a file on its standard input and returns (exit
    status, stdout, stderr, unread): unread is what the next reader of that open file finds."""
    with tempfile.TemporaryFile() as stdin:
        stdin.write(given)
        stdin.seek(0)
        # The program and this file share one file offset, which the program leaves where it
        # stopped reading.
        return run(command, stdin) + (stdin.read(),)


def shorten(outcome):
    """An outcome of run_on_file, with what it left unread cut short enough to print."""
    return outcome[:3] + tuple(unread[:60] for unread in outcome[3:])


def read_exactly(fd, size, seconds):
    """Reads `size` bytes from the descriptor, or what has come when `seconds` have passed; never
    waits for the end of a pipe, which wine's helper processes may hold open."""
    data = b""
    deadline = time.monotonic() + seconds
    while len(data) < size:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        chunk = os.read(fd, size - len(data))
        if not chunk:
            break
        data += chunk
    return data


def summary(name, cases, failed):
    """Prints the closing line that CTest's log shows and returns the driver's exit status."""
    print(f"{name}: {cases - failed} passed, {failed} failed")
    return 1 if failed else 0


def newlines(text, windows):
    """`text` with the line ends that the platform's text streams write."""
    return text.replace(b"\n", b"\r\n") if windows else text


if __name__ == "__main__":
    # A module: --help tells what it holds; --scale prints the tests' time scale, for a run of
    # them to measure once.
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--scale", action="store_true", help="print the tests' time scale")
    if parser.parse_args().scale:
        print(SCALE)
