"""Checks that a failure to read or write a standard stream is reported and ends with status 1,
at once and with nothing more written, whether it comes on the prompt or on the answer.

It needs a POSIX host: /dev/full, terminals, resource limits and streams closed before start-up.
A Windows program runs under wine there, which gives it no terminal, and whose helper processes
hold pipes open: the cases that need either are left out for it.
"""

import ctypes
import errno
import fcntl
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

from tests.harness import (LIBC, PROMPT, PTRACE_GETREGS, PTRACE_O_EXITKILL, PTRACE_O_TRACESYSGOOD,
                     PTRACE_SETOPTIONS, PTRACE_SETREGS, PTRACE_SYSCALL, PTRACE_TRACEME, arguments,
                     newlines, patience, read_exactly, run, summary)
from tests.dialogue import SAMPLE_ANSWER, SAMPLE_INPUT

def closing(fd):
    return lambda: os.close(fd)


def ended(child, program):
    """The child's status, or None where it still runs after its patience, and is killed."""
    try:
        return child.wait(patience(program))
    except subprocess.TimeoutExpired:
        child.kill()
        return None


def converse(program, stdout, answer=SAMPLE_INPUT, listen=None, prompt=PROMPT, preexec_fn=None,
             env=None, meanwhile=None):
    """Runs the program with `stdout` and a pipe as its standard input.

    With `listen`, the reading end of stdout, the prompt is read from it and `listen` is closed,
    like a reader that leaves, before `answer` is sent. `meanwhile`, given the child, runs before
    the answer is sent. An answer of None is never sent, and the pipe stays open: a user who
    never answers. Returns (status, what came on `listen`, stderr); the status is None when the
    program was still running after its patience (harness.patience). Standard error is a pipe,
    which no file-size limit applies to.
    """
    given_r, given_w = os.pipe()
    with subprocess.Popen(program, stdin=given_r, stdout=stdout, stderr=subprocess.PIPE,
                          preexec_fn=preexec_fn, env=env) as child:
        os.close(given_r)
        shown = b""
        if listen is not None:
            shown = read_exactly(listen, len(prompt), patience(program))
            os.close(listen)
        if meanwhile is not None:
            meanwhile(child)
        if answer is not None:
            try:
                os.write(given_w, answer)
            except BrokenPipeError:
                # A program that a signal ended when its reader left has no input to read.
                pass
            os.close(given_w)
            status = ended(child, program)
        elif wait_for_input(child, patience(program)) or child.poll() is None:
            # Nothing is to come on its input, so a program that waits in its read of it waits
            # for good, at once: as one still running after its patience.
            child.kill()
            child.wait()
            status = None
        else:
            status = child.returncode
        if answer is None:
            os.close(given_w)
        return status, shown, child.stderr.read()


def disk_full(program, prompt):
    with open("/dev/full", "wb") as full:
        return converse(program, full, answer=None)


def terminal_suspended(program, prompt):
    # Output stopped, as by Ctrl-S, on a descriptor that another program left non-blocking.
    leader, follower = os.openpty()
    os.set_blocking(follower, False)
    termios.tcflow(follower, termios.TCOOFF)
    try:
        return converse(program, follower, answer=None)
    finally:
        os.close(follower)
        os.close(leader)


def terminal(echo=True):
    """A new terminal, (its other side, the terminal), that does not translate the newline, so
    that the prompt comes as the program wrote it; without `echo`, it sends back only what the
    program writes."""
    leader, follower = os.openpty()
    mode = termios.tcgetattr(follower)
    mode[1] &= ~termios.OPOST
    if not echo:
        mode[3] &= ~termios.ECHO
    termios.tcsetattr(follower, termios.TCSANOW, mode)
    return leader, follower


def typed_terminal(program, preexec_fn, then):
    """Runs the program on a terminal that is its standard input and output, waits for the
    prompt and for the program to wait for typing, and calls `then` with the terminal's other
    side, which it may close. Returns (status, what the program wrote there, stderr); the status
    says so where the program was never seen waiting for typing."""
    leader, follower = terminal(echo=False)
    try:
        with subprocess.Popen(program, stdin=follower, stdout=follower, stderr=subprocess.PIPE,
                              preexec_fn=preexec_fn) as child:
            shown = read_exactly(leader, len(PROMPT), patience(program))
            waited = wait_for_input(child, patience(program))
            open_leader = then(leader)
            status = ended(child, program)
            if not waited:
                status = f"{status}, and never seen waiting for typing"
            if open_leader:
                os.close(follower)
                follower = None
                shown += rest_of(leader)
                os.close(leader)
            return status, shown, child.stderr.read()
    finally:
        if follower is not None:
            os.close(follower)


def rest_of(leader):
    """What is left to read on a terminal's other side once every copy of the terminal itself is
    closed: Linux gives all that was written before it says EIO."""
    rest = b""
    while True:
        try:
            chunk = os.read(leader, 1024)
        except OSError as error:
            if error.errno != errno.EIO:
                raise
            return rest
        if not chunk:
            return rest
        rest += chunk


def hanging_terminal(preexec_fn=None, typed=False):
    """A terminal that hangs up after the prompt: closing its other side is what a closed
    terminal window does. Standard output is the terminal; so is standard input where the answer
    is `typed`, which it never is, and a pipe that stays open otherwise."""
    def hang_up(leader):
        os.close(leader)
        return False

    def case(program, prompt):
        if typed:
            # A read that starts after the hang-up finds the end of input, not the error.
            return typed_terminal(program, preexec_fn, hang_up)
        leader, follower = terminal()
        try:
            return converse(program, follower, listen=leader, prompt=prompt,
                            preexec_fn=preexec_fn)
        finally:
            os.close(follower)
    return case


def ctrl_c(program, prompt):
    """Ctrl-C typed while the program waits for typing, on its controlling terminal, with SIGINT
    at its default, as a shell runs a command: the terminal sends SIGINT."""
    def type_ctrl_c(leader):
        # What the key sends: the terminal's interrupt character, Ctrl-C by default.
        os.write(leader, b"\x03")
        return True

    def take_terminal():
        controlling_terminal(signal.SIG_DFL)()
        signal.signal(signal.SIGINT, signal.SIG_DFL)
    return typed_terminal(program, take_terminal, type_ctrl_c)


# A library that, loaded into a native program, catches SIGUSR1 without asking for the reads that
# it interrupts to go on: such a read fails with EINTR. An emulator's own handlers do the same to
# an ignored signal now and then.
INTERRUPTER = None
INTERRUPTS = 3


def waiting_for_input(pid):
    """Whether the process is in a read of its standard input; x86-64's number for read is 0."""
    try:
        with open(f"/proc/{pid}/syscall", encoding="ascii") as state:
            return state.read().split()[:2] == ["0", "0x0"]
    except OSError:
        # It has ended, and is not yet waited for.
        return False


def interrupted_wait(answer):
    """Signals that interrupt the read of the answer, then the answer: nothing has failed, and the
    program answers. Each comes while the program waits in the read."""
    def case(program, prompt):
        if not INTERRUPTER:
            return interrupted(program, answer, None,
                               lambda: signal.signal(signal.SIGUSR1, signal.SIG_IGN))
        # The loader takes LD_PRELOAD apart at spaces and colons, which the build's path may hold.
        with tempfile.TemporaryDirectory() as plain:
            library = shutil.copy(INTERRUPTER, plain)
            return interrupted(program, answer, dict(os.environ, LD_PRELOAD=library), None)
    return case


def poll_until(done, seconds):
    """Asks `done` every millisecond until it holds or `seconds` have passed."""
    deadline = time.monotonic() + seconds
    while not done() and time.monotonic() < deadline:
        time.sleep(0.001)


def wait_for_input(child, seconds):
    """Waits until the child is in a read of its standard input, or has ended, or `seconds` have
    passed; returns whether it is in the read."""
    poll_until(lambda: child.poll() is not None or waiting_for_input(child.pid), seconds)
    return child.poll() is None and waiting_for_input(child.pid)


def signal_masks(pid, number):
    """Which of the process's signal masks hold the signal: SigPnd and ShdPnd while it is sent
    and not yet taken, SigIgn where it is ignored, and so thrown away as it is sent."""
    try:
        with open(f"/proc/{pid}/status", encoding="ascii") as status:
            return {line.split(":")[0] for line in status
                    if line.startswith(("SigPnd:", "ShdPnd:", "SigIgn:"))
                    and int(line.split()[1], 16) >> (number - 1) & 1}
    except OSError:
        return {"ended"}


def interrupted(program, answer, environment, preexec_fn):
    """Runs the interrupted case. A signal counts once the program has taken it while it waited
    in its read with nothing to read: two sent before it runs are one, and one that it takes
    after the answer has come interrupts nothing. The status says how many counted where that is
    fewer than INTERRUPTS."""
    reached = 0

    def interrupt(child):
        nonlocal reached
        for _ in range(INTERRUPTS):
            if not wait_for_input(child, patience(program)):
                return
            child.send_signal(signal.SIGUSR1)
            poll_until(lambda: not signal_masks(child.pid, signal.SIGUSR1) & {"SigPnd", "ShdPnd"},
                       patience(program))
            if signal_masks(child.pid, signal.SIGUSR1):
                return
            reached += 1

    with tempfile.TemporaryFile() as out:
        status, _, err = converse(program, out, answer=answer, preexec_fn=preexec_fn,
                                  env=environment, meanwhile=interrupt)
        out.seek(0)
        if reached < INTERRUPTS:
            status = f"{status}, after {reached} of {INTERRUPTS} interruptions in the read"
        return status, out.read(), err


# x86-64's struct user_regs_struct, and its number for close.
REGISTERS = ("r15 r14 r13 r12 rbp rbx r11 r10 r9 r8 rax rcx rdx rsi rdi orig_rax rip cs eflags "
             "rsp ss fs_base gs_base ds es fs gs").split()
CLOSE = 3


class Registers(ctypes.Structure):
    _fields_ = [(name, ctypes.c_ulonglong) for name in REGISTERS]


def close_fails(program, prompt):
    """The program writes its answer, but closing standard output fails with EIO, as it may on
    NFS, which reports there what went wrong with the writes before. The close is the process's
    own (or, under qemu-user, qemu's for it), which ptrace stops and makes fail without doing it;
    this host is x86-64."""
    with tempfile.TemporaryFile() as given, tempfile.TemporaryFile() as out, \
            tempfile.TemporaryFile() as err:
        given.write(SAMPLE_INPUT)
        given.seek(0)
        # LeakSanitizer cannot look at a process that ptrace holds; the other cases look for leaks.
        environment = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "")
                           + ":detect_leaks=0")
        with subprocess.Popen(program, stdin=given, stdout=out, stderr=err, env=environment,
                              preexec_fn=lambda: LIBC.ptrace(PTRACE_TRACEME, 0, None, None)) \
                as child:
            # Stopped at the exec; then at each system call's entry and exit, and at signals.
            _, status = os.waitpid(child.pid, 0)
            LIBC.ptrace(PTRACE_SETOPTIONS, child.pid, None,
                        ctypes.c_void_p(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL))
            registers, entering, failing, signal_number = Registers(), True, False, 0
            while True:
                LIBC.ptrace(PTRACE_SYSCALL, child.pid, None, ctypes.c_void_p(signal_number))
                _, status = os.waitpid(child.pid, 0)
                if os.WIFEXITED(status) or os.WIFSIGNALED(status):
                    break
                signal_number = 0
                if os.WSTOPSIG(status) != signal.SIGTRAP | 0x80:
                    signal_number = os.WSTOPSIG(status)
                    continue
                LIBC.ptrace(PTRACE_GETREGS, child.pid, None, ctypes.byref(registers))
                if entering and registers.orig_rax == CLOSE and registers.rdi == 1:
                    # No system call has the number -1: the close is not done.
                    registers.orig_rax, failing = (1 << 64) - 1, True
                    LIBC.ptrace(PTRACE_SETREGS, child.pid, None, ctypes.byref(registers))
                elif not entering and failing:
                    registers.rax, failing = (1 << 64) - errno.EIO, False
                    LIBC.ptrace(PTRACE_SETREGS, child.pid, None, ctypes.byref(registers))
                entering = not entering
            child.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return child.returncode, out.read(), err.read()


def controlling_terminal(disposition):
    """Makes the terminal on standard output the program's controlling terminal, in a session of
    its own, as a shell's is, with SIGHUP as the program inherits it: the kernel sends SIGHUP to
    the controlling process of a terminal that hangs up, and a shell leaves it at its default."""
    def take_terminal():
        os.setsid()
        fcntl.ioctl(1, termios.TIOCSCTTY, 0)
        signal.signal(signal.SIGHUP, disposition)
    return take_terminal


def pipe_reader_leaves(disposition):
    """A reader that leaves after the prompt, with SIGPIPE as the program inherits it: a shell
    leaves it at its default, a caller that ignores it passes that on."""
    def case(program, prompt):
        listen, stdout = os.pipe()
        try:
            return converse(program, stdout, listen=listen, prompt=prompt,
                            preexec_fn=lambda: signal.signal(signal.SIGPIPE, disposition))
        finally:
            os.close(stdout)
    return case


def file_size_limit(disposition):
    """A log that the prompt fills up to the limit, with SIGXFSZ as the program inherits it: a
    shell leaves it at its default, a caller that ignores it passes that on."""
    # The limit applies to every file the program writes, so it is kept well above what a
    # coverage build's own data files need.
    limit = 1 << 16

    def limit_file_size():
        signal.signal(signal.SIGXFSZ, disposition)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        # The signal's default action dumps core, which is not this test's to leave behind.
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

    def case(program, prompt):
        earlier = b"." * (limit - len(prompt))
        with tempfile.TemporaryFile() as out:
            out.write(earlier)
            out.flush()
            with open(out.fileno(), "ab", closefd=False) as log:
                status, _, err = converse(program, log, preexec_fn=limit_file_size)
            out.seek(len(earlier))
            return status, out.read(), err
    return case


def stdout_closed(program, prompt):
    return run(program, SAMPLE_INPUT, preexec_fn=closing(1))


def stdin_closed(program, prompt):
    return run(program, preexec_fn=closing(0))


def stdin_directory(program, prompt):
    directory = os.open(os.path.dirname(os.path.abspath(__file__)), os.O_RDONLY)
    try:
        return run(program, directory)
    finally:
        os.close(directory)


# The lines that may report an error: the C library words it, and glibc and musl do not always
# word it alike.
def write_error(*reasons):
    return {b"allowance: write error: " + reason + b"\n" for reason in reasons}


def read_error(*reasons):
    return {b"allowance: read error: " + reason + b"\n" for reason in reasons}


# name, how the program is run, expected (status, stdout, the lines that stderr may be), and the
# lines that stderr may be under Windows's C runtime, where the case can be made there at all
CASES = [
    # The prompt fails: the program must end there, not wait for an answer that never comes.
    ("disk full, no answer", disk_full, (1, b"", write_error(b"No space left on device")),
     write_error(b"No space left on device")),
    ("terminal output suspended, no answer", terminal_suspended,
     (1, b"", write_error(b"Resource temporarily unavailable")), None),
    ("stdout closed", stdout_closed, (1, b"", write_error(b"Bad file descriptor")),
     write_error(b"Bad file descriptor")),
    # The prompt went out; the answer fails.
    ("file may not grow past the prompt, SIGXFSZ ignored", file_size_limit(signal.SIG_IGN),
     (1, PROMPT, write_error(b"File too large")), write_error(b"Invalid argument")),
    # Ended by the signal, as every command that writes there is, and silent: status 153 and 141
    # in a shell.
    ("file may not grow past the prompt", file_size_limit(signal.SIG_DFL),
     (-signal.SIGXFSZ, PROMPT, {b""}), None),
    ("pipe reader leaves after the prompt", pipe_reader_leaves(signal.SIG_DFL),
     (-signal.SIGPIPE, PROMPT, {b""}), None),
    ("pipe reader leaves after the prompt, SIGPIPE ignored", pipe_reader_leaves(signal.SIG_IGN),
     (1, PROMPT, write_error(b"Broken pipe")), None),
    ("terminal hangs up after the prompt", hanging_terminal(),
     (1, PROMPT, write_error(b"Input/output error", b"I/O error")), None),
    # The terminal is the program's own, as in a shell: status 129 there.
    ("controlling terminal hangs up after the prompt",
     hanging_terminal(controlling_terminal(signal.SIG_DFL)), (-signal.SIGHUP, PROMPT, {b""}),
     None),
    ("controlling terminal hangs up after the prompt, SIGHUP ignored",
     hanging_terminal(controlling_terminal(signal.SIG_IGN)),
     (1, PROMPT, write_error(b"Input/output error", b"I/O error")), None),
    # As in a terminal window: the input is the terminal too, and the program waits for typing.
    # Linux wakes the read with EIO just before it sends SIGHUP, so the program may write its
    # error line, to the terminal that has gone, before the signal ends it.
    ("controlling terminal hangs up while the program waits for typing",
     hanging_terminal(controlling_terminal(signal.SIG_DFL), typed=True),
     (-signal.SIGHUP, PROMPT, {b""} | read_error(b"Input/output error", b"I/O error")), None),
    ("controlling terminal hangs up while the program waits for typing, SIGHUP ignored",
     hanging_terminal(controlling_terminal(signal.SIG_IGN), typed=True),
     (1, PROMPT, read_error(b"Input/output error", b"I/O error")), None),
    # Ended by the signal, as every command is, and silent: status 130 in a shell.
    ("Ctrl-C typed while the program waits for typing", ctrl_c, (-signal.SIGINT, PROMPT, {b""}),
     None),
    # Nothing has failed.
    ("signals interrupt the wait for the answer", interrupted_wait(SAMPLE_INPUT),
     (0, PROMPT + SAMPLE_ANSWER, {b""}), None),
    # The end of input, after an interrupted read, ends the number: nothing is left to wait for.
    ("signals interrupt the wait, then the input ends after the number",
     interrupted_wait(SAMPLE_INPUT.rstrip(b"\n")), (0, PROMPT + SAMPLE_ANSWER, {b""}), None),
    # The answer was written, and only closing standard output says that it was lost.
    ("closing stdout fails", close_fails,
     (1, PROMPT + SAMPLE_ANSWER, write_error(b"Input/output error", b"I/O error")), None),
    # The input cannot be read.
    ("stdin is a directory", stdin_directory, (1, PROMPT, read_error(b"Is a directory")),
     read_error(b"Invalid argument")),
    ("stdin closed", stdin_closed, (1, PROMPT, read_error(b"Bad file descriptor")),
     read_error(b"Invalid argument")),
]


# The cases that may end otherwise too, by a race that the kernel leaves open, with that outcome:
# (status, the lines that stderr may be).
OR_ELSE = {
    # Linux wakes the read with EIO, then sends SIGHUP: where the hang-up is held up between the
    # two, as on a loaded machine, the program has reported the read error and exited with 1, as
    # where SIGHUP is ignored, before the signal comes.
    "controlling terminal hangs up while the program waits for typing":
        (1, read_error(b"Input/output error", b"I/O error")),
}


# The cases that qemu-user cannot make as Linux does. It catches SIGHUP for the program even where
# the program inherited it as ignored, and so interrupts the read that waits for typing. The read
# that the program then tries again finds the end of the hung-up terminal's input, and the error
# comes on writing the answer.
EMULATOR_CANNOT = {"controlling terminal hangs up while the program waits for typing, SIGHUP ignored"}


def emulated(program):
    return os.path.basename(program[0]).startswith("qemu-")


def main():
    global INTERRUPTER
    parser = arguments(__doc__)
    parser.add_argument("--interrupter", help="a library for LD_PRELOAD that catches SIGUSR1 "
                        "without restarting the reads that it interrupts, for a native program")
    options = parser.parse_args()
    INTERRUPTER = options.interrupter
    prompt = newlines(PROMPT, options.windows)
    failed = 0
    cases = 0
    for name, how, (status, shown, complaints), on_windows in CASES:
        if options.windows:
            # Under wine: no terminals, and no pipes, which wine's helper processes hold open.
            if on_windows is None:
                continue
            complaints = on_windows
        if emulated(options.program) and name in EMULATOR_CANNOT:
            continue
        cases += 1
        expected = (status, newlines(shown, options.windows),
                    {newlines(line, options.windows) for line in complaints})
        actual = how(options.program, prompt)
        otherwise = OR_ELSE.get(name)
        if (actual[:2] != expected[:2] or actual[2] not in expected[2]) and not (
                otherwise and actual[:2] == (otherwise[0], expected[1])
                and actual[2] in otherwise[1]):
            failed += 1
            print(f"FAIL {name}:\n  expected {expected!r}\n  actual   {actual!r}")
    return summary("io_faults", cases, failed)


if __name__ == "__main__":
    sys.exit(main())
