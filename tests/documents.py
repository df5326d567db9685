"""Checks a document for the program's users against the program itself: the README (Markdown),
the manual page (mdoc) or the Windows README.txt (plain text). Every kind of line of the dialogue
must appear in it as the program writes it, and no quote that looks like one may differ; its
example runs are run as it shows them, in a POSIX shell or, on Windows, in Command Prompt; and
each of its tables is run against the program: the totals and what each child adds, how input is
read, what the program takes of its input, how its lines end, and the exit status and error line
in each case that it names. The texts are learnt by running the program, so that no third copy
of them can drift with the others.
"""

import json
import os
import pathlib
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

from tests import figures
from tests import io_faults
from tests.dialogue import SAMPLE_INPUT
from tests.harness import PROMPT, TIMEOUT, arguments, newlines, run, run_on_file, summary
from cmake.presets import facts
from release import file_names
from release.readmes import indented_blocks

ROOT = pathlib.Path(__file__).resolve().parent.parent
# How many counts are asked at once, until one is rejected: under wine each run waits a tenth of
# a second for its start. As many as the schedule's counts and the first that it rejects, so that
# one batch asks them all; a longer schedule takes one more.
BATCH = 14
NO_NUMBER = "no number"
# The words of the exit-status tables for each case, and the io_faults case that makes it.
SITUATIONS = {
    "the disk is full": "disk full, no answer",
    "standard output is closed": "stdout closed",
    "standard input is closed": "stdin closed",
    "standard input is a folder": "stdin is a directory",
    "the program that reads the pipe has ended": "pipe reader leaves after the prompt",
    "the program that reads the pipe has ended, SIGPIPE ignored":
        "pipe reader leaves after the prompt, SIGPIPE ignored",
    "the file is at its size limit": "file may not grow past the prompt",
    "the file is at its size limit, SIGXFSZ ignored":
        "file may not grow past the prompt, SIGXFSZ ignored",
    # The case where nothing can come on standard error: typed input's read may see the hang-up
    # first.
    "the terminal has hung up": "controlling terminal hangs up after the prompt",
    "the terminal has hung up, SIGHUP ignored":
        "controlling terminal hangs up while the program waits for typing, SIGHUP ignored",
    "the terminal has hung up, SIGHUP ignored, input from a pipe":
        "controlling terminal hangs up after the prompt, SIGHUP ignored",
    "Ctrl-C is typed at the terminal": "Ctrl-C typed while the program waits for typing",
}
ANSWERED = "a total, or an invalid number"
# What the tables of what the program takes of its input are run on: a number, and far more.
TAKEN_INPUT = b"5 " + b"x" * 9998
# A terminal's lines: the program's read gets the first.
TYPED = b"5 6\n7\n"
# What Windows PowerShell 5.1 writes for each command that the documents show, which no test here
# can run: Set-Content ends each line with CR LF, and > writes UTF-16LE; both mark UTF-8 and
# UTF-16 with a byte-order mark.
POWERSHELL_WRITES = {
    "Set-Content answers.txt 5 -Encoding Ascii": b"5\r\n",
    "Set-Content answers.txt 5 -Encoding UTF8": b"\xef\xbb\xbf5\r\n",
    "echo 5 > answers.txt": "\ufeff5\r\n".encode("utf-16-le"),
}


# Which Windows PowerShell each Windows comes with, as Microsoft's documentation of Windows
# PowerShell's versions gives it, and the first that has Get-FileHash.
POWERSHELL_OF_WINDOWS = {"7": "2.0", "8": "3.0", "8.1": "4.0", "10": "5.1", "11": "5.1"}
GET_FILEHASH_SINCE = "4.0"
# The PowerShell whose writes POWERSHELL_WRITES gives.
POWERSHELL_WRITER = "5.1"
# The first Windows, of those above, whose SmartScreen stops an unsigned download with "Windows
# protected your PC", as Microsoft's documentation of SmartScreen gives it; those before it warn
# of a publisher that could not be verified.
SMARTSCREEN_SINCE = "8"


def number(word):
    return int(word) if word.lstrip("-").isdigit() else figures.VALUES.get(word.lower())


def answers_as(dialogue, given, other):
    return dialogue.answer(given) == dialogue.answer(other)


def totals(dialogue, *counts):
    """Whether the program gives each count a total."""
    return all(dialogue.answer(b"%d\n" % count)[1:] != [dialogue.rejection] for count in counts)


def rejects(dialogue, *counts):
    return all(dialogue.answer(b"%d\n" % count)[1:] == [dialogue.rejection] for count in counts)


def project_version():
    return facts.project()["version"]


def source_holder(fact, *sources):
    """Holds the figures, which tell a fact, to what each (file, pattern) of the tree states,
    joined with dots, as 3.25."""
    def holds(dialogue, text, groups):
        told = ".".join(groups)
        found = []
        for path, pattern in sources:
            stated = {".".join(each) if isinstance(each, tuple) else each for each in
                      re.findall(pattern, (ROOT / path).read_text(encoding="utf-8"))}
            if stated != {told}:
                found.append(f"says {fact} is {told}, where {path} states "
                             f"{' '.join(sorted(stated)) or 'none'}")
        return found
    return holds


def project_holder(fact, name):
    """Holds the figures, joined with dots, to what the project states of a fact
    (cmake/ProjectFacts.cmake, as CMake evaluates it)."""
    def holds(dialogue, text, groups):
        told, stated = ".".join(groups), facts.project()[name]
        return [] if told == stated else [f"says {fact} is {told}, where "
                                          f"cmake/ProjectFacts.cmake states {stated}"]
    return holds


def presets_cmake(dialogue, text, groups):
    """The CMake that the document names, which the presets' files must ask for too."""
    found = project_holder("the CMake that it needs", "cmake_minimum")(dialogue, text, groups)
    for path in ("CMakePresets.json", "cmake/presets/common.json"):
        asked = json.loads((ROOT / path).read_text())["cmakeMinimumRequired"]
        if [str(asked["major"]), str(asked["minor"])] != list(groups):
            found.append(f"says the CMake that it needs is {'.'.join(groups)}, where {path} asks "
                         f"for {asked['major']}.{asked['minor']}")
    return found


def windows_width(dialogue, text, groups):
    """The width of Windows that the document names, which the Windows target's machine has."""
    machine = " ".join(facts.targets()["windows-x64"]["machine"])
    width = "64" if machine.startswith("PE32+ ") else "32"
    return [] if groups[0] == width else [
        f"names {groups[0]}-bit Windows, where the Windows target's machine is {machine}"]


def marked_encoding(dialogue, text, groups):
    """An encoding that the document says puts other bytes before the text, as PowerShell writes
    it (POWERSHELL_WRITES, the one statement of what it writes)."""
    written = POWERSHELL_WRITES.get(f"Set-Content answers.txt 5 -Encoding {groups[0]}")
    return [] if written and not written.startswith(b"5") else [
        f"says that -Encoding {groups[0]} puts other bytes first, where POWERSHELL_WRITES "
        f"gives {written!r}"]


def shown_total(dialogue, text, groups):
    """A total that the document's own example shows, which its test runs."""
    shown = set(re.findall(r"To synoliko epidoma einai : (\d+)", text))
    return [] if groups[0] in shown else [f"names the total {groups[0]}, which no example shows"]


def rejected(dialogue, text, groups):
    return [] if rejects(dialogue, number(groups[0])) else [
        f"says that {groups[0]} has no total, but the program gives it one"]


def most_children(dialogue, text, groups):
    most = number(groups[0])
    return [] if most is not None and totals(dialogue, most) and rejects(dialogue, most + 1) else [
        f"says that {groups[0]} children are the most with a total, but the program does not"]


def count_range(dialogue, text, groups):
    low, high = number(groups[0]), number(groups[1])
    return [] if totals(dialogue, *range(low, high + 1)) and rejects(dialogue, low - 1, high + 1) \
        else [f"says that the counts from {low} to {high} have a total, but the program gives "
              "one to others"]


def read_as(dialogue, text, groups):
    given, meant = groups[0].encode() + b"\n", b"%d\n" % number(groups[1])
    return [] if answers_as(dialogue, given, meant) else [
        f"says that {groups[0]} is read as {groups[1]}, but the program answers otherwise"]


def skipped(dialogue, text, groups):
    """Each character of a list of their names, such as "spaces, tabs and new lines", is white
    space that the program skips before a number."""
    found = []
    for name in re.split(r",\s*|\s+and\s+", groups[0]):
        character = figures.CHARACTERS.get(re.sub(r"s$", "", name))
        if character is None:
            found.append(f"names {name!r}, a character that figures.CHARACTERS does not know")
        elif not answers_as(dialogue, character * 2 + b"5\n", b"5\n"):
            found.append(f"says that the program skips {name}, but it does not")
    return found


def line_ends(dialogue, text, groups):
    """Each line of the program ends with the named characters: before its line end, or as it."""
    _, out, _ = run(dialogue.program, b"5\n")
    end = newlines(b"\n", dialogue.windows)
    lines = out.split(end)
    ends = out.endswith(end) and (not dialogue.windows or out.count(b"\n") == out.count(end))
    found = []
    for name in groups:
        character = figures.CHARACTERS.get(name)
        if character is None or not ends or (
                character != end and any(not line.endswith(character) for line in lines[:-1])):
            found.append(f"says that each line of the program ends with {name}, but it does not")
    return found


def powershell_writer(dialogue, text, groups):
    version, *windows = groups
    return [] if version == POWERSHELL_WRITER and all(
        POWERSHELL_OF_WINDOWS.get(name) == version for name in windows) else [
        f"says that Windows {' and '.join(windows)} come with PowerShell {version}, where "
        f"POWERSHELL_OF_WINDOWS gives {[POWERSHELL_OF_WINDOWS.get(name) for name in windows]}"]


def get_filehash(dialogue, text, groups):
    since, first, *before = groups
    having = [name for name, version in POWERSHELL_OF_WINDOWS.items()
              if float(version) >= float(GET_FILEHASH_SINCE)]
    lacking = [name for name in POWERSHELL_OF_WINDOWS if name not in having]
    return [] if since == GET_FILEHASH_SINCE and first == having[0] and before == lacking else [
        f"says that PowerShell {since} brings Get-FileHash, in Windows {first} and later, and "
        f"Windows {' and '.join(before)} lack it, where Get-FileHash came with "
        f"{GET_FILEHASH_SINCE}, Windows {having[0]} and later have it and {' and '.join(lacking)} "
        "lack it"]


def smartscreen(dialogue, text, groups):
    since, *before = groups
    windows = list(POWERSHELL_OF_WINDOWS)
    earlier = windows[:windows.index(SMARTSCREEN_SINCE)]
    return [] if since == SMARTSCREEN_SINCE and before == earlier else [
        f"says that SmartScreen came with Windows {since}, and that Windows "
        f"{' and '.join(before)} warn otherwise, where SmartScreen came with Windows "
        f"{SMARTSCREEN_SINCE} and {' and '.join(earlier)} warn otherwise"]


def sums_file(dialogue, text, groups):
    return [] if groups[0] == file_names.SUMS else [
        f"names {groups[0]}, where a release's sums are in {file_names.SUMS}"]



# Arguments that the program ignores.
IGNORED = ("--help", "5")
# The numbers that the holders of the claims give the program, each with what it is read as.
READ_AS = [(b"4.9\n", b"4\n"), (b"5 6\n", b"5\n"), (b"12x5\n", b"12\n"), (b"1-2\n", b"1\n"),
           (b"+5\n", b"5\n")]


def claims_asked(dialogue):
    """What the holders of the claims ask: each number read as another, and what asks twice,
    with the first count that the program rejects; and arguments."""
    rejected = dialogue.rejected
    return [pair for given, meant in READ_AS for pair in ((given, ()), (meant, ()))] + [
        (rejected + b"5\n", ()), (b"5\n" + rejected, ()), (b"-5\n", ()), (b"4\n", ()),
        (b"4\n", IGNORED)]


def asks_once(dialogue, text, groups):
    """The program asks once and answers once, whatever follows the first number."""
    wanted = {dialogue.rejected + b"5\n": [dialogue.prompt, dialogue.rejection],
              b"5\n" + dialogue.rejected: [dialogue.prompt, dialogue.results[5]]}
    return [] if all(dialogue.answer(given) == lines for given, lines in wanted.items()) else [
        "says that the program asks once and answers once, but it answers a second number"]


def asks_first(dialogue, text, groups):
    """The program's first line is its question, which ends where the answer is typed."""
    return [] if dialogue.answer(b"5\n")[0] == dialogue.prompt and dialogue.prompt.endswith(": ") \
        else ["says that the program asks for the number, but it writes no question first"]


def ignores_arguments(dialogue, text, groups):
    return [] if dialogue.answer(b"4\n", IGNORED) == dialogue.answer(b"4\n") else [
        "says that the program ignores its arguments, but they change what it does"]


def reads_one_number(dialogue, text, groups):
    """One whole number, and reading stops at the first character that is not a digit."""
    return [] if all(answers_as(dialogue, given, meant) for given, meant in READ_AS[:4]) else [
        "says that the program reads one whole number and stops at the first character that is "
        "not a digit, but it reads on"]


def signs(dialogue, text, groups):
    told = set(groups)
    return [] if told == {"+", "-"} and answers_as(dialogue, *READ_AS[4]) \
        and dialogue.answer(b"-5\n")[1:] == [dialogue.rejection] else [
        f"says that {' and '.join(sorted(told))} may come before the digits, but the program "
        "reads other signs"]


def named_stream(dialogue, text, groups):
    """The stream that the program's error line goes to, as the case of a closed standard input
    shows, where the prompt goes out on standard output before the read fails."""
    case = next(case for case in io_faults.CASES if case[0] == "stdin closed")
    _, out, err = case[1](dialogue.program, newlines(PROMPT, dialogue.windows))
    streams = {"standard output": out, "standard error": err}
    return [] if b"error" in streams.get(groups[0], b"") else [
        f"says that the error line goes to {groups[0]}, where the program writes {err!r} on "
        f"standard error and {out!r} on standard output"]


def stream_is(wanted, why):
    """A stream that a sentence names, which is `wanted` for the reason `why`."""
    return lambda dialogue, text, groups: [] if groups[0] == wanted else [
        f"names {groups[0]}, where {why} is {wanted}"]


def left_unread(dialogue, text, groups):
    """Of a file the program takes only the number, and of a pipe more: or under Windows, of a
    file more too. Each kind that the words give back to must be one that leaves the rest."""
    number = len(TAKEN_INPUT.split()[0])
    kinds = ["a file"] if dialogue.windows else ["a file", "a pipe"]
    given_back = {kind: taken(dialogue, kind) == number for kind in kinds}
    told = {kind: kind in groups[0] for kind in kinds}
    return [] if given_back == told else [
        f"says that the program gives back the rest of {groups[0]!r}, where it gives back that "
        f"of {[kind for kind, back in given_back.items() if back] or 'nothing'}"]


def ascii_texts(dialogue, text, groups):
    lines = [dialogue.prompt, dialogue.rejection, *dialogue.results.values()]
    return [] if groups[0] == "ASCII" and all(line.isascii() and line.isprintable()
                                              for line in lines) else [
        f"says that the texts are {groups[0]}, but the program writes {lines[0]!r}"]


def uname_command(dialogue, text, groups):
    """The command that the list of archives names, which package holds to uname(2)."""
    listed = set(re.findall(r"^- `allowance-.*? `([^`]+)` says `", text, re.MULTILINE))
    return [] if listed == {groups[0]} else [
        f"tells the reader to type {groups[0]}, where the list of archives says what "
        f"{' '.join(sorted(listed))} writes"]


def scanf_rule(dialogue, text, groups):
    """The call that the dialogue test's reference makes, against which it holds the program."""
    reference = (ROOT / "tests" / "scanf_reference.cpp").read_text(encoding="ascii")
    return [] if f"std::{groups[0][:-1]}, &count)" in reference else [
        f"names the rule {groups[0]}, where tests/scanf_reference.cpp reads with another"]


def generator(dialogue, text, groups):
    import json
    presets = json.loads((ROOT / "cmake" / "presets" / "common.json").read_text(encoding="utf-8"))
    used = {preset["generator"] for preset in presets["configurePresets"] if "generator" in preset}
    return [] if used == {groups[0]} else [
        f"says that the build needs {groups[0]}, where the presets build with "
        f"{' '.join(sorted(used))}"]


def example_name(dialogue, text, groups):
    prefix, name, version, target = groups
    return [] if name == f"{file_names.top(version)}-{prefix}{target}.tar.gz" \
        and f"`{file_names.top('VERSION')}-{prefix}{target}.tar.gz`" in text else [
        f"says that {name} is of VERSION {version} and TARGET {target}, which no archive of the "
        "list is"]


def manual_named(dialogue, text, groups):
    page = (ROOT / "doc" / "allowance.1.in").read_text(encoding="ascii")
    title = re.search(r"^\.Dt (\S+) (\S+)$", page, re.MULTILINE)
    return [] if title and groups[0] == f"man {title[1].lower()}" and title[2] == "1" else [
        f"says that {groups[0]} shows the page, which is {title[1] if title else 'unnamed'}"]


def profile_path(dialogue, text, groups):
    """Debian's and Ubuntu's ~/.profile, from /etc/skel, which puts ~/.local/bin on PATH once the
    folder is there."""
    skel = pathlib.Path("/etc/skel/.profile")
    found = skel.is_file() and 'if [ -d "$HOME/.local/bin" ]' in skel.read_text() \
        and 'PATH="$HOME/.local/bin:$PATH"' in skel.read_text()
    return [] if found and groups[0] == "~/.profile" else [
        f"says that {groups[0]} puts ~/.local/bin on PATH, where /etc/skel/.profile does not"]


def cmake_option(dialogue, text, groups):
    """An option of `cmake --install`, which cmake must take."""
    with tempfile.TemporaryDirectory() as scratch:
        done = subprocess.run(["cmake", "--install", scratch, groups[0], scratch],
                              capture_output=True, text=True, check=False, timeout=TIMEOUT)
    return [] if "Unknown argument" not in done.stderr and "cmake_install.cmake" in done.stderr else [
        f"names {groups[0]}, which cmake --install does not take: {done.stderr.strip()!r}"]


def failing_test(dialogue, text, groups):
    expected = (ROOT / "tests" / "bare_build.py").read_text(encoding="utf-8")
    return [] if f"1 - {groups[0]} (Failed)" in expected else [
        f"names the test {groups[0]}, which bare_build does not see fail without Python"]


def held_by(what):
    """A figure or claim that `what` holds, another test or another part of this one, where this
    row cannot: a row of scripts/faults.tsv proves it."""
    return lambda dialogue, text, groups: []


def architecture_command(dialogue, text, groups):
    """The command that the document says writes Debian's name of the architecture: run, it must
    write the Debian architecture of a release target."""
    arches = {arch for target in facts.targets().values()
              for arch in target.get("debian_arch", [])}
    done = subprocess.run(shlex.split(groups[0]), capture_output=True, text=True, check=False)
    return [] if done.stdout.strip() in arches else [
        f"says that `{groups[0]}` writes the architecture, where it writes "
        f"{done.stdout.strip() or done.stderr.strip()!r}, which no target has"]


def environment_setting(dialogue, text, groups):
    """A setting that the document says to give a script in the environment: the release
    targets' presets must pass that variable to the build, and the script must be there."""
    presets = json.loads((ROOT / "cmake" / "presets" / "common.json").read_text())
    passed = {value for preset in presets["configurePresets"]
              for value in preset.get("cacheVariables", {}).values()}
    found = [] if f"$env{{{groups[0]}}}" in passed else [
        f"names the setting {groups[0]}, which no preset takes from the environment"]
    return found + ([] if (ROOT / groups[1]).is_file() else [f"names {groups[1]}, which is not there"])


def code_span_faults(dialogue, text, span):
    """A code span that no row holds: a line of the dialogue, which `faults` holds; or a command,
    a path or a name that a block of the document holds, which its tests run; or a file or folder
    of the archives, as package holds them; or a file of the release."""
    from tests import package
    if dialogue.looks_like_a_line(span):
        return []
    boundary = rf"(?<![\w.-]){re.escape(span)}(?![\w.-])"
    blocks = [line for block in indented_blocks(text) for line in block]
    blocks += re.findall(r"^\$ (.*)$", text, re.MULTILINE)
    layout = [path for main, readme, others in (package.LINUX, package.WINDOWS)
              for path in (main, readme, *others)]
    named = {part for path in layout for part in
             [path, path.rsplit("/", 1)[-1]] + ["/".join(path.split("/")[:end])
                                                for end in range(1, path.count("/") + 1)]}
    release = any(file_names.is_release_file(span.replace("VERSION", "1.0.0") + ending)
                  for ending in ("", ".zip", ".tar.gz"))
    if any(re.search(boundary, line) for line in blocks) or span in named or release:
        return []
    return [f"names `{span}`, which no command of the document that a test runs holds, nor any "
            "file of the archives or the release: hold it in FIGURES, or take it out"]


# Every figure and every claim that a document's prose states: the document, the words that state
# it, in which the figures are the groups of the pattern, and what holds them. A claim is held
# where the words match; a code span that no row holds is held by what `code_span_faults` finds.
# figures.py finds each figure and claim of the prose; one that no row holds fails.
FIGURES = [
    ("README.md", r"You need CMake \d+\.\d+ or newer, ([\w ]+?) and a C\+\+\d+ compiler", generator),
    ("README.md", r"The manual page tells more: what is left of the input for the next program, "
     r"the signals, and how much the program reads at a time", held_by("manual_texts")),
    ("README.md", r"type `(uname [^`]*)`", uname_command),
    ("README.md", r"after `(linux-)`: in `([^`]+)`, VERSION is `([^`]+)` and TARGET is `([^`]+)`",
     example_name),
    ("README.md", r"`(man allowance)` shows the page", manual_named),
    ("README.md", r"On Debian and Ubuntu, `(~/.profile)` already puts `~/\.local/bin` on PATH when "
     r"you log in, once that folder is there: do not add the line again\. Elsewhere, put the line "
     r"in your `~/\.profile` to keep it", profile_path),
    ("README.md", r"If you installed with `(--prefix)`", cmake_option),
    ("README.md", r"one test, named `(\w+)`, fails", failing_test),
    ("README.md", r"Without Python, the program still builds and runs, but the tests fail: one "
     r"test, named `\w+`, fails and says that the tests need Python", held_by("bare_build")),
    ("README.md", r"you also need mandoc\. It makes the plain-text README",
     held_by("linux-x86_64:package")),
    ("README.md", r"CMake writes the list of the files that it installed",
     held_by("linux-x86_64:package")),
    ("README.md", r"The program reads one whole number", reads_one_number),
    ("README.md", r"`(dpkg --print-architecture)` writes it", architecture_command),
    # The Debian packages' architectures, held to the targets' by check:targets, and their
    # install, by the package's own test, which runs the README's command.
    ("README.md", r"The packages are for (?:`\w+`, )*`\w+` and `\w+`\.", held_by("check:targets")),
    ("README.md", r"The `\./` tells apt that it is a file here, not a package to download\. The "
     r"package installs the program in `/usr/bin`", held_by("linux-x86_64:deb")),
    # Where the installer puts the program, and its uninstall, which its own test tries under
    # wine.
    ("README.md", r"It installs them for every user of the computer, in "
     r"`C:\\Program Files\\allowance`, and adds that folder to the system PATH",
     held_by("windows-x64:installer")),
    ("README.md", r"or type `msiexec /x allowance-VERSION-windows-x64\.msi`",
     held_by("windows-x64:installer")),
    ("README.md", r"Set the environment variable `(\w+)` to your name and mail address, as in "
     r"`\w+='[^']*' (release/\w+\.sh)`", environment_setting),
    ("README.md", r"`(.)` or a `(.)` may come", signs),
    ("README.md", r"C programmers know this rule from `([^`]+)`", scanf_rule),
    ("README.md", r"the program writes one line on (standard \w+)", named_stream),
    ("README.md", r"You need CMake (\d+)\.(\d+) or newer", presets_cmake),
    ("README.md", r"The tests also need Python (\d+)\.(\d+) or newer",
     project_holder("the Python that the tests need", "python_minimum")),
    ("README.md", r"a C\+\+(\d+) compiler", project_holder("the C++ that it needs", "cxx_standard")),
    ("README.md", r"Some numbers have no total, such as (\d+)\.", rejected),
    ("README.md", r"`(\w+)` is (\w+)\.", read_as),
    ("README.md", r"A number from (\d+) to (\d+) gets its total", count_range),
    ("README.md", r"skips white space, such as ([\w ,]+?)\.", skipped),
    ("allowance.1", r"skips white space first: ([\w ,]+?)\.", skipped),
    ("README.txt", r"skips white space, such as ([\w ,]+?)\.", skipped),
    ("allowance.1", r"a number below (\d+) or above (\d+),", count_range),
    ("README.txt", r"a number below (\d+) or above (\d+),", count_range),
    ("allowance.1", r"This page cannot show a (space) at the end of a line\. The program ends each "
     r"of its lines with a (space):", line_ends),
    ("README.txt", r"The lines of the program end with (CR LF), as Windows text does", line_ends),
    ("README.txt", r"In Windows PowerShell (\S+), which comes with Windows (\S+) and (\S+),",
     powershell_writer),
    ("README.txt", r"PowerShell (\S+) and later has Get-FileHash too\. Windows (\S+) and later "
     r"have it; Windows (\S+) and (\S+) have it only after an update", get_filehash),
    ("README.txt", r"Windows (\S+) and later then show SmartScreen's .*? Windows (\S+) says "
     r"instead that the publisher could not be verified", smartscreen),
    ("README.md", r"Windows (\S+) and later then show SmartScreen's .*? Windows (\S+) says "
     r"instead that the publisher could not be verified", smartscreen),
    ("README.txt", r"> and -Encoding (UTF8) put other bytes", marked_encoding),
    ("README.txt", r"(SHA256SUMS), beside the zip", sums_file),
    ("README.txt", r"gives the SHA-(\d+) sum of each archive",
     source_holder("the sum that SHA256SUMS gives",
                   ("release/release.sh", r"\bsha(\d+)sum -- "))),
    ("README.txt", r"compare with the one in (SHA256SUMS)", sums_file),
    ("NEWS", r"for up to (\w+) children", most_children),
    ("NEWS", r"reads one whole number", reads_one_number),
    ("allowance.1", r"It reads one whole number from (standard \w+)",
     stream_is("standard input", "what the dialogue test gives the number on")),
    ("allowance.1", r"It reads one whole number", reads_one_number),
    ("allowance.1", r"`(.)` or a `(.)` may come", signs),
    ("allowance.1", r"Reading stops at the first character that is not a digit", reads_one_number),
    ("allowance.1", r"C programmers know this rule from `([^`]+)`", scanf_rule),
    ("allowance.1", r"A C program reads its input in blocks\. It may read more than it uses\. At "
     r"the end of the program, the rest of that block is lost\. gives back what it did not use, "
     r"where it can: (in [^.]+)\.", left_unread),
    ("allowance.1", r"From a pipe, it takes one block after another until the number ends",
     held_by("the table of what the program takes, whose number ends past the first block")),
    ("allowance.1", r"From a pipe or a terminal, it cannot\. From a pipe, it takes one block after "
     r"another until the number ends\. So the next program that reads the "
     r"same input does not find what took", held_by("the table of what the program takes")),
    ("allowance.1", r"A script that reads on after finds the rest of a file\. From a pipe, it finds "
     r"only what did not take", held_by("the example that follows it")),
    ("allowance.1", r"it writes one line on (standard \w+)", named_stream),
    ("allowance.1", r"What is left for the next program\.",
     held_by("the section's table of what the program takes")),
    ("allowance.1", r"and what goes to (standard \w+):",
     stream_is("standard error", "the list's column of the error line, which its rows hold,")),
    ("allowance.1", r"The size limit of a file is the one that `ulimit -f` sets",
     held_by("ulimit_faults")),
    ("README.txt", r"The C runtime of Windows reads a file in blocks\. It does not give back "
     r"(the part of a block) that it did not use\. So a program that reads the same file", left_unread),
    ("README.txt", r"What it reads\.", held_by("the section's tables, which the test runs")),
    ("README.txt", r"Reading stops at the first character that is not a digit", reads_one_number),
    ("README.txt", r"it writes one\s+line on (standard \w+)", named_stream),
    ("README.txt", r"the line under it what goes to (standard \w+)",
     stream_is("standard error", "the table's column of the error line, which its rows hold,")),
    # Where the build writes the version into README.txt.
    ("README.txt", r"\ballowance[ -](\d+\.\d+\.\d+)\b",
     project_holder("the version", "version")),
]
# In every document: the total that the example shows, the most children with a total, and the
# range of Windows, which windows-x64:package holds to the program's header and manifest, and its
# 64 bits to the target's machine.
for name in ("README.md", "allowance.1", "README.txt", "NEWS"):
    FIGURES += [
        (name, r"The total allowance is (\d+)", shown_total),
        (name, r"up to (\w+) children", most_children),
        (name, r"Windows (\d[\d.]*) to (\d[\d.]*)", held_by("windows-x64:package")),
        (name, r"(?:asks once, answers once and ends|does not ask again)", asks_once),
        (name, r"It ignores its arguments", ignores_arguments),
        (name, r"asks for the number of children in a family", asks_first),
        (name, r"Reading stops at the first character that is not a digit", reads_one_number),
        (name, r"Greek written in plain (\w+) letters", ascii_texts),
        (name, r"(\d+)-bit Windows", windows_width),
    ]


def figure_faults(name, text, dialogue):
    """Each figure of the document's prose that no row of FIGURES holds, and each that its row
    holds to something else than what the figure says, naming the sentence; how many figures it
    has."""
    flat = figures.prose(name, text)
    spans = figures.sentences(flat)

    def sentence(at):
        return next(flat[start:end].strip() for start, end in spans if start <= at < end)

    held, matched, found = [], [], []
    for document, pattern, holder in FIGURES:
        if document != name:
            continue
        for match in re.finditer(pattern, flat):
            found += [f"the sentence {sentence(match.start())!r} {fault}"
                      for fault in holder(dialogue, text, match.groups())]
            held += [match.span(group) for group in range(1, len(match.groups()) + 1)]
            matched.append(match.span())
    stated = figures.figures(flat)
    found += [f"the sentence {sentence(start)!r} states {figure!r}, which nothing holds: hold it "
              "in FIGURES, or take it out" for start, end, figure in stated
              if not any(start < high and low < end for low, high in held)]
    claims = figures.claims(flat)
    for start, end, claim, kind in claims:
        if any(low <= start and end <= high for low, high in matched):
            continue
        if kind == "code":
            found += [f"the sentence {sentence(start)!r} {fault}"
                      for fault in code_span_faults(dialogue, text, claim.strip("`"))]
        else:
            found.append(f"the sentence {sentence(start)!r} states the {kind} {claim!r}, which "
                         "nothing holds: hold it in FIGURES, or take it out")
    return found, len(stated) + len(claims)


# What shows the last program's exit status in PowerShell, which no test here can run: $? is True
# or False there, not the status.
POWERSHELL_STATUS = "$LASTEXITCODE"


def command_prompt_faults(dialogue, text):
    """README.txt's sentences of Command Prompt, run under wine: the shortcut's Target, in the
    folder that holds the program, as its "Start in", named as a second download's is, must run
    the program and leave Command Prompt waiting for commands, the window open; the status that
    it tells to echo must be the program's. Its PowerShell status is held to POWERSHELL_STATUS."""
    flat = " ".join(text.split())
    found = []
    *emulator, program = dialogue.program
    shortcut = re.search(r"Change its Target to (.+?) and press OK", flat)
    told = re.search(r"In Command Prompt, echo (\S+) shows the status; in PowerShell, echo "
                     r"(\S+?)\.", flat)
    if not shortcut or not told:
        return ["no longer says what the shortcut's Target is, or how to see the status, in the "
                "words that the test reads"]
    with tempfile.TemporaryDirectory() as scratch:
        folder = os.path.join(scratch, "dl (1)")
        os.mkdir(folder)
        shutil.copy(program, os.path.join(folder, "allowance.exe"))
        status, out, _ = run(emulator + shortcut[1].split(), newlines(SAMPLE_INPUT, True),
                             cwd=folder)
        shown = out.decode("ascii", "replace").replace("\r\n", "\n")
        answer = "\n".join(dialogue.answer(SAMPLE_INPUT)) + "\n"
        if status != 0 or not shown.startswith(answer) or not shown.rstrip().endswith(">"):
            found.append(f"the shortcut's Target {shortcut[1]!r}, started in {folder!r}, exits "
                         f"with {status} and shows {shown!r}: not the answer, then Command Prompt "
                         "waiting")
        script = f"allowance.exe < nul\r\necho {told[1]}\r\nexit\r\n".encode()
        status, out, _ = run(emulator + ["cmd"], script, cwd=folder)
        echoed = re.findall(r">([^\r\n>]*)\r\n", out.decode("ascii", "replace"))
        if "0" not in echoed:
            found.append(f"says that echo {told[1]} shows the status in Command Prompt, where it "
                         f"shows {echoed!r} after the program ended with 0")
    if told[2] != POWERSHELL_STATUS:
        found.append(f"says that echo {told[2]} shows the status in PowerShell, where "
                     f"{POWERSHELL_STATUS} does")
    return found


def ulimit_faults(text):
    """The manual's command that sets the size limit of a file, run as it gives it: a shell's
    `ulimit` with that option must set RLIMIT_FSIZE, which the case of the file at its size limit
    sets."""
    options = re.findall(r"^\.Ic ulimit (-\w)$", text, re.MULTILINE)
    if len(options) != 1:
        return [f"names {len(options)} ulimit commands that set the size limit of a file, not one"]
    read = "import resource; print(resource.getrlimit(resource.RLIMIT_FSIZE)[0])"
    done = subprocess.run(["sh", "-c", f'ulimit {options[0]} 2 && exec "$@"', "sh", sys.executable,
                           "-c", read], capture_output=True, text=True, check=False,
                          timeout=TIMEOUT)
    if done.returncode != 0 or not done.stdout.strip().isdigit() \
            or not 0 < int(done.stdout) <= 2 * 1024:
        return [f"says that ulimit {options[0]} sets the size limit of a file, where it leaves it "
                f"{done.stdout.strip() or done.stderr.strip()!r}"]
    return []


def synopsis_faults(dialogue, text):
    """The manual's NAME names the program, and its SYNOPSIS gives it no argument, since it
    ignores them."""
    name = os.path.basename(dialogue.program[-1])
    section = re.search(r"^\.Sh SYNOPSIS\n(.*?)^\.Sh ", text, re.MULTILINE | re.DOTALL)
    named = re.search(r"^\.Sh NAME\n\.Nm (\S+)\n", text, re.MULTILINE)
    found = [] if named and named[1] == name else [
        f"names the program {named[1] if named else 'nothing'} in NAME, where it is {name}"]
    if not section or section[1] != ".Nm\n" or ignores_arguments(dialogue, text, ()):
        found.append(f"gives the SYNOPSIS {section[1] if section else ''!r}, where the program "
                     "takes nothing but standard input and ignores its arguments")
    return found


def words(text):
    return set(re.findall(r"[a-z]+", text.lower()))


class Dialogue:
    """What the program writes: its prompt, its rejection line and the line for each count."""

    def __init__(self, program, windows):
        self.program, self.windows = program, windows
        # What each input got, asked once: under wine each run costs a tenth of a second.
        self.answered, self.took = {}, {}
        # No count is below none: the program's own rejection line, then each count from 0 up to
        # the first that gets it, which the documents learn from the program.
        self.prompt, self.rejection = self.answer(b"-1\n")
        self.results = {}
        with ThreadPoolExecutor(BATCH) as pool:
            asked = 0
            while len(self.results) == asked:
                if asked >= 64 * BATCH:
                    raise RuntimeError(f"the program rejects no count below {asked}")
                batch = range(asked, asked + BATCH)
                for count, answer in zip(batch, pool.map(
                        lambda count: self.answer(b"%d\n" % count)[1], batch)):
                    if answer == self.rejection:
                        break
                    self.results[count] = answer
                asked += BATCH
        self.rejected = b"%d\n" % len(self.results)
        # The words that the result line puts before its total.
        self.label = os.path.commonprefix(list(self.results.values()))
        self.totals = {count: int(line[len(self.label):]) for count, line in self.results.items()}
        self.words = words(self.prompt) | words(self.rejection) | words(self.label)

    def answer(self, given, arguments=()):
        """The lines that the program writes for `given`, which it must answer without failing."""
        if (given, arguments) not in self.answered:
            status, out, err = run(self.program + list(arguments), given)
            if status != 0 or err:
                raise RuntimeError(f"the program failed on {given!r}: {status}, {err!r}")
            text = out.decode("ascii")
            self.answered[given, arguments] = (text.replace("\r\n", "\n") if self.windows
                                               else text).splitlines()
        return self.answered[given, arguments]

    def ask_at_once(self, inputs):
        """Runs the program on each of (given, arguments) at once, for `answer` to find."""
        with ThreadPoolExecutor(BATCH) as pool:
            list(pool.map(lambda asked: self.answer(*asked), inputs))

    def kinds(self):
        """Each kind of line, with the lines of that kind."""
        return {"prompt": [self.prompt], "rejection": [self.rejection],
                "result line": list(self.results.values())}

    def named(self):
        """Each kind of line, by the name that the documents give it."""
        return {"the question": [self.prompt], "the answer": list(self.results.values()),
                "the line for an invalid number": [self.rejection]}

    def looks_like_a_line(self, quote):
        """Whether a quote shares two words or more with the dialogue's texts, as an old or a
        reworded line of it would."""
        return len(words(quote) & self.words) >= 2


class Document:
    """What a document quotes: phrases, blocks of lines shown as they are, the (count, total,
    added) rows of its table of totals, the (input, read as) pairs of its table of how input is
    read, and the rows of its other tables: (when, standard error or None, status), (standard
    input, what the program takes), (line, its last character) and (PowerShell's command that
    made the file, read as); and what its sentences tell the reader to type in PowerShell."""

    def __init__(self, spans, blocks, totals, readings, statuses=(), takes=(), endings=(),
                 files=(), powershell=()):
        self.spans, self.blocks, self.totals, self.readings = spans, blocks, totals, readings
        self.statuses, self.takes, self.endings = list(statuses), list(takes), list(endings)
        self.files, self.powershell = list(files), list(powershell)


def markdown_table(text, *heads):
    """The rows of the Markdown table whose header cells are `heads`, each a list of its cells
    without their code quotes."""
    header = r"\|" + r"\|".join(rf"\s*{re.escape(head)}\s*" for head in heads) + r"\|"
    table = re.search(rf"^{header}\n\|[-| ]+\|\n((?:\|.*\n?)*)", text, re.MULTILINE)
    if not table:
        return []
    return [[cell.strip().strip("`") for cell in row.strip().strip("|").split("|")]
            for row in table[1].splitlines()]


def markdown(text):
    spans = re.findall(r"`([^`\n]+)`", re.sub(r"```.*?```", "", text, flags=re.DOTALL))
    blocks = [block.split("\n") for block in re.findall(r"```[^\n]*\n(.*?)\n```", text, re.DOTALL)]
    blocks += indented_blocks(text)
    totals = []
    rows = {name: re.search(rf"^\|\s*{name}\s*\|(.*)\|\s*$", text, re.MULTILINE)
            for name in ("children", "total", "added")}
    if rows["children"] and rows["total"]:
        added = rows["added"][1].split("|") if rows["added"] else []
        totals = [(count, total, added[index].strip() if index < len(added) else None)
                  for index, (count, total) in enumerate(zip(rows["children"][1].split("|"),
                                                             rows["total"][1].split("|")))]
    readings = [(cells[0], cells[-1]) for cells in markdown_table(text, "input", "read as")]
    statuses = [(when, error, status) for when, error, status in
                markdown_table(text, "when", "standard error", "status")]
    return Document(spans, blocks, totals, readings, statuses)


def unescape(line):
    """An mdoc line as mandoc shows it, for the escapes that this page uses."""
    return line.replace("\\&", "").replace("\\e", "\\").replace("\\-", "-")


def manual_cell(cell):
    """A cell of an mdoc column list as mandoc shows it: without its macros."""
    shown = re.sub(r"(^| )(?:Li|Dv|No|Sy|Ql) ", r"\1", cell.strip())
    return unescape(shown).strip().strip('"')


def manual_table(text, *heads):
    """The rows of the mdoc column list whose header row is `heads`, each a list of its cells."""
    header = r"\.It " + " Ta ".join(f"Sy {re.escape(head)}" for head in heads)
    table = re.search(rf"^{header}\n((?:\.It .*\n)*)\.El$", text, re.MULTILINE)
    if not table:
        return []
    return [[manual_cell(cell) for cell in row[len(".It "):].split(" Ta")]
            for row in table[1].splitlines()]


def manual_statuses(text):
    """The (when, standard error, status) of each item of the tagged list whose head is status,
    then when and standard error on a line each."""
    found = re.search(r"^\.Bl -tag.*\n\.It Sy status\n\.Sy when\n\.br\n\.Sy standard error\n"
                      r"((?:(?!\.El$).*\n)*)\.El$", text, re.MULTILINE)
    if not found:
        return []

    def shown(lines):
        # A macro line shows its arguments.
        return unescape(" ".join(line.split(" ", 1)[1] if line.startswith(".") else line
                                 for line in lines)).strip()

    statuses = []
    for item in re.split(r"^\.It ", found[1], flags=re.MULTILINE)[1:]:
        status, *body = item.rstrip("\n").split("\n")
        cut = body.index(".br") if ".br" in body else len(body)
        statuses.append((shown(body[:cut]), shown(body[cut + 1:]) or None, status.strip()))
    return statuses


def manual_cells(text, prose=True):
    """Each cell of the page's column lists and each part of an exit-status item, as shown; without
    `prose`, of the exit-status items only their lines of standard error, which a narrow terminal
    may not split as it may split the words of a case."""
    cells = [manual_cell(cell) for line in re.findall(r"^\.It (.*)$", text, re.MULTILINE)
             if " Ta " in line for cell in line.split(" Ta")]
    return cells + [part for when, error, status in manual_statuses(text)
                    for part in ((when, error, status) if prose else (error,)) if part]


# The widths at which the manual page must show well: a full terminal, where no cell may be split,
# and a narrow one, where the words of a case may be.
MANUAL_WIDTHS = {80: True, 60: False}


def rendering_faults(man, path, text):
    """What goes wrong where man-db and groff show the page at each of MANUAL_WIDTHS: a warning,
    a line that is too long, or a cell of a table that is not whole on one line."""
    found = []
    for width, prose in MANUAL_WIDTHS.items():
        environment = dict(os.environ, MANWIDTH=str(width), MANPAGER="cat", PAGER="cat",
                           LC_ALL="C")
        shown = subprocess.run([man, "-l", path], capture_output=True, env=environment,
                               check=False, timeout=TIMEOUT)
        found += [f"man at {width} columns says: {line}"
                  for line in shown.stderr.decode("ascii", "replace").splitlines()]
        if shown.returncode != 0:
            found.append(f"man at {width} columns exits with {shown.returncode}")
        # Bold and underlined letters, where man keeps them: a letter or _, a backspace, the
        # letter.
        lines = re.sub(r".\x08", "", shown.stdout.decode("ascii", "replace")).splitlines()
        found += [f"man shows a line of {len(line)} columns, over {width}: {line.strip()!r}"
                  for line in lines if len(line) > width]
        # The header names the page and the manual's section; the footer the date between the
        # program and its version, as the plain-text README's does.
        title = re.search(r"^\.Dt (\S+) (\S+)$", text, re.MULTILINE)
        words = [line.split() for line in lines if line.strip()]
        if title and words:
            page = f"{title[1]}({title[2]})"
            header = [page, "General", "Commands", "Manual", page]
            if words[0] != header:
                found.append(f"man at {width} columns heads the page {' '.join(words[0])!r}, "
                             f"not {' '.join(header)!r}")
            named = f"allowance {project_version()}"
            if not re.fullmatch(rf"{named} \w+ \d+, \d{{4}} {named}", " ".join(words[-1])):
                found.append(f"man at {width} columns ends the page with {' '.join(words[-1])!r}, "
                             f"not its date between {named!r} and {named!r}")
        flat = [" ".join(line.split()) for line in lines]
        found += [f"man at {width} columns splits the cell {cell!r} across lines"
                  for cell in manual_cells(text, prose)
                  if not any(" ".join(cell.split()) in line for line in flat)]
        # As most terminals show it, in UTF-8, where groff's hyphen is U+2010: a word broken at
        # a line's end with a hyphen that is not in it.
        shown = subprocess.run([man, "-l", path], capture_output=True, check=False,
                               env=dict(environment, LC_ALL="C.UTF-8"), timeout=TIMEOUT)
        lines = re.sub(r".\x08", "", shown.stdout.decode("utf-8", "replace")).splitlines()
        found += [f"man at {width} columns breaks a word with a hyphen: {line.strip()!r}"
                  for line in lines if re.search(r"[^\W\d_][\u2010-]$", line)]
    return found


def manual(text):
    spans = [unescape(span) for span in re.findall(r"^\.(?:Dl|Ql) (.*)$", text, re.MULTILINE)]
    blocks = [[unescape(line) for line in block.split("\n")]
              for block in re.findall(r"^\.Bd -literal[^\n]*\n(.*?)\n\.Ed$", text,
                                      re.DOTALL | re.MULTILINE)]
    totals = [(count, total, added or None)
              for count, total, added in manual_table(text, "children", "total", "added")]
    readings = [tuple(cells) for cells in manual_table(text, "input", "read as")]
    statuses = manual_statuses(text)
    takes = [tuple(cells) for cells in manual_table(text, "standard input", "the program takes")]
    endings = [tuple(cells) for cells in manual_table(text, "line", "ends with")]
    return Document(spans, blocks, totals, readings, statuses, takes, endings)


def plain_columns(block):
    """The rows of a plain-text table, its columns where its header's words start."""
    starts = [found.start() for found in re.finditer(r"(?:^|(?<=  ))\S", block[0])]
    return [[line[start:end].strip() for start, end in zip(starts, starts[1:] + [None])]
            for line in block[1:]]


def plain(text):
    """A plain text: its quotes are in double quotes, its blocks indented by four blanks."""
    spans = re.findall(r'"([^"\n]+)"', text)
    blocks = indented_blocks(text)
    totals, readings, statuses, takes, files = [], [], [], [], []
    for block in blocks:
        heads = re.split(r"\s{2,}", block[0].strip())
        if block[0].split()[:1] == ["children"] and len(block) >= 2:
            counts, amounts = block[0].split()[1:], block[1].split()[1:]
            # The first count adds nothing, and its column is empty.
            added = [None] + block[2].split()[1:] if len(block) > 2 else []
            totals = [(count, total, added[index] if index < len(added) else None)
                      for index, (count, total) in enumerate(zip(counts, amounts))]
        elif heads == ["input", "read as"]:
            readings = [tuple(re.split(r"\s{2,}", line.strip(), maxsplit=1)) for line in block[1:]]
        elif heads == ["status", "when"] and block[1:2] == [" " * 8 + "standard error"]:
            # Each row on two lines, as in the header: the status and when, then the error.
            rows = plain_columns(block[:1] + block[2:])
            statuses = [(when, error, status) for (status, when), (_, error) in
                        zip(rows[0::2], rows[1::2])]
        elif heads == ["standard input", "the program takes"]:
            takes = [tuple(row) for row in plain_columns(block)]
        elif heads == ["file made in PowerShell 5.1", "read as"]:
            files = [tuple(row) for row in plain_columns(block)]
    powershell = re.findall(r"In\s+PowerShell,\s+type\s+(\S+?)\.?\s", text)
    return Document(spans, blocks, totals, readings, statuses, takes, files=files,
                    powershell=powershell)


def shell_session(dialogue, block, same):
    """Runs each `$ ` command of a block in a shell, in one scratch folder, with `allowance` on
    PATH, and returns what it gets wrong. A bare `$ allowance` is typed at: the line after its
    prompt is what the user typed."""
    found = []
    with tempfile.TemporaryDirectory() as scratch:
        wrapper = os.path.join(scratch, "bin", "allowance")
        os.mkdir(os.path.dirname(wrapper))
        with open(wrapper, "w", encoding="utf-8") as script:
            # The shell starts elsewhere: paths as the caller gave them would not be found there.
            program = [os.path.abspath(part) if os.path.exists(part) else part
                       for part in dialogue.program]
            script.write(f'#!/bin/sh\nexec {shlex.join(program)} "$@"\n')
        os.chmod(wrapper, 0o755)
        environment = dict(os.environ, PATH=os.path.dirname(wrapper) + os.pathsep
                           + os.environ.get("PATH", ""))
        starts = [index for index, line in enumerate(block) if line.startswith("$ ")]
        for start, end in zip(starts, starts[1:] + [len(block)]):
            command, shown = block[start][2:], block[start + 1:end]
            given = b""
            expected = shown
            if command == "allowance" and len(shown) >= 2:
                given, expected = shown[1].encode() + b"\n", shown[:1] + shown[2:]
            done = subprocess.run(["sh", "-c", command], input=given, capture_output=True,
                                  cwd=scratch, env=environment, timeout=TIMEOUT, check=False)
            lines = done.stdout.decode("ascii", "replace").splitlines()
            if done.returncode != 0 or len(lines) != len(expected) \
                    or not all(map(same, lines, expected)):
                found.append(f"the example `{command}` shows {expected!r}, and gets {lines!r} "
                             f"with status {done.returncode}")
    return found


def command_prompt_session(dialogue, block, same, folder):
    """Runs each command of a block shown at Command Prompt's `> ` or PowerShell's `PS> ` in
    Command Prompt, in `folder`, which holds the program, and returns what it gets wrong. The
    folder is the document's: what one block makes there, the next finds, as the reader's do.
    PowerShell's commands must be ones that start Command Prompt. A bare `allowance.exe` is typed
    at, as a bare `$ allowance` is."""
    found = []
    *emulator, program = dialogue.program
    if not os.path.exists(os.path.join(folder, "allowance.exe")):
        shutil.copy(program, os.path.join(folder, "allowance.exe"))
    starts = [index for index, line in enumerate(block) if line.startswith(("> ", "PS> "))]
    for start, end in zip(starts, starts[1:] + [len(block)]):
        prompt, command = block[start].split("> ", 1)
        shown, given = block[start + 1:end], b""
        words = ["cmd", "/c", command]
        if prompt == "PS":
            words = shlex.split(command)
            if words[:1] != ["cmd"]:
                found.append(f"the example `{command}` is for PowerShell, which no test runs")
                continue
        expected = shown
        if command in ("allowance.exe", ".\\allowance.exe") and len(shown) >= 2:
            given, expected = shown[1].encode() + b"\r\n", shown[:1] + shown[2:]
        status, out, _ = run(emulator + words, given, cwd=folder)
        lines = out.decode("ascii", "replace").replace("\r\n", "\n").splitlines()
        if status != 0 or len(lines) != len(expected) or not all(map(same, lines, expected)):
            found.append(f"the example `{command}` shows {expected!r}, and gets {lines!r} "
                         f"with status {status}")
    return found


def run_faults(dialogue, block, same, folder):
    """What an example run gets wrong: a shell session, a session at Command Prompt, or a dialogue
    shown as the console shows it, the prompt, the number typed and the answer."""
    if block[0].startswith("$ "):
        return shell_session(dialogue, block, same)
    if block[0].startswith(("> ", "PS> ")):
        return command_prompt_session(dialogue, block, same, folder)
    answer = dialogue.answer(block[1].encode() + b"\n") if len(block) > 1 else []
    expected = answer[:1] + block[1:2] + answer[1:]
    if len(block) != len(expected) or not all(map(same, block, expected)):
        return [f"the dialogue {block!r} is not what the program shows: {expected!r}"]
    return []


def situation(dialogue, when):
    """(the status that a shell shows, standard error) of the program in the case that a table
    names, a string that says why it cannot be run here, or None where the program's emulator
    cannot make the case as the program's own system does."""
    if when == ANSWERED:
        outcomes = [run(dialogue.program, given) for given in (SAMPLE_INPUT, dialogue.rejected)]
        status, _, err = outcomes[0]
        return (status, err) if all(outcome[0] == status for outcome in outcomes) else \
            f"the program exits with {[outcome[0] for outcome in outcomes]}"
    if when not in SITUATIONS:
        return f"no test makes the case {when!r}"
    cases = {case[0]: case for case in io_faults.CASES}
    _, how, _, on_windows = cases[SITUATIONS[when]]
    if dialogue.windows and on_windows is None:
        return f"the case {when!r} cannot be made under Windows"
    if io_faults.emulated(dialogue.program) and SITUATIONS[when] in io_faults.EMULATOR_CANNOT:
        return None
    status, _, err = how(dialogue.program, newlines(PROMPT, dialogue.windows))
    if status is None:
        return "the program was still running at the time limit"
    # A shell shows a program that a signal ended as 128 and the signal's number.
    return (128 - status if status < 0 else status), err


def taken(dialogue, kind, given=TAKEN_INPUT):
    """How many bytes of `given` on its standard input the program takes, for the kind of input
    that a table names, or a string that says why that cannot be run here; asked once."""
    if (kind, given) not in dialogue.took:
        dialogue.took[kind, given] = taking(dialogue, kind, given)
    return dialogue.took[kind, given]


def taking(dialogue, kind, given):
    if kind == "a file":
        *_, unread = run_on_file(dialogue.program, given)
        return len(given) - len(unread)
    if dialogue.windows:
        # Wine's helper processes hold pipes open, and wine gives a program no terminal.
        return f"{kind} cannot be given to the program under wine"
    if kind == "a pipe":
        pipe, feed = os.pipe()
        os.write(feed, given)
        os.close(feed)
        try:
            run(dialogue.program, pipe)
            os.set_blocking(pipe, False)
            return len(given) - len(os.read(pipe, len(given)))
        finally:
            os.close(pipe)
    if kind == "a terminal":
        leader, follower = os.openpty()
        os.write(leader, TYPED)
        try:
            run(dialogue.program, follower)
            os.set_blocking(follower, False)
            left = b""
            # A terminal gives one line a read, and none once none is left.
            while True:
                try:
                    line = os.read(follower, len(TYPED))
                except BlockingIOError:
                    break
                if not line:
                    break
                left += line
            return len(TYPED) - len(left)
        finally:
            os.close(follower)
            os.close(leader)
    return f"no test gives the program {kind!r}"


def takes_wanted(kind, takes, given=TAKEN_INPUT):
    """The bytes of `given` that a row's words say the program takes, or None for words that say
    none."""
    # Where the number ends, with the character that ends it.
    end = len(given) - len(given.lstrip()) + len(given.split()[0]) + 1
    if takes == "the number only":
        return end - 1
    # One block after another, until the number ends.
    blocks = re.fullmatch(r"blocks of (\d+) bytes", takes)
    if blocks:
        return min(len(given), -(-end // int(blocks[1])) * int(blocks[1]))
    if takes == "the line" and kind == "a terminal":
        return TYPED.index(b"\n") + 1
    found = re.fullmatch(r"up to (\d+) bytes", takes)
    return int(found[1]) if found else None


def table_faults(dialogue, document):
    """What the exit-status table, the table of what the program takes of its input and the table
    of how its lines end get wrong, each row run; and how many rows were run."""
    found, rows = [], 0
    for when, error, status in document.statuses:
        outcome = situation(dialogue, when)
        if outcome is None:
            continue
        rows += 1
        if isinstance(outcome, str):
            found.append(f"the row {when!r} of the exit-status table: {outcome}")
            continue
        got_status, got_error = outcome
        said = got_error.decode("ascii", "replace").strip() or "nothing"
        # "nothing: SIGPIPE ends the program" is silence, and the signal that ends it.
        ender = re.fullmatch(r"nothing: (SIG[A-Z]+) ends the program", error or "")
        if ender:
            error = "nothing"
            if ender[1] not in signal.Signals.__members__ or \
                    got_status != 128 + signal.Signals[ender[1]]:
                found.append(f"says that {ender[1]} ends the program in the case {when!r}, where "
                             f"it exits with {got_status}")
        if str(got_status) != status or (error is not None and said != error):
            found.append(f"says that in the case {when!r} the program exits with {status}"
                         + (f" and writes {error!r}" if error is not None else "")
                         + f", where it exits with {got_status} and writes {said!r}")
    for kind, takes in document.takes:
        rows += 1
        # The number at the start, and past the first block that a C library reads.
        for given in (TAKEN_INPUT, b" " * 3000 + TAKEN_INPUT)[:1 if kind == "a terminal" else 2]:
            wanted, got = takes_wanted(kind, takes, given), taken(dialogue, kind, given)
            if wanted is None or isinstance(got, str):
                found.append(f"the row {kind!r} of what the program takes: "
                             f"{got if isinstance(got, str) else f'{takes!r} says no size'}")
                break
            if got != wanted:
                found.append(f"says that from {kind} the program takes {takes}, where it takes "
                             f"{got} bytes of {len(given if kind != 'a terminal' else TYPED)}, "
                             f"{len(given) - len(given.lstrip())} of them blanks before the "
                             "number")
    named = dialogue.named()
    for line, last in document.endings:
        rows += 1
        ending = {"a space": " "}.get(last)
        if line not in named or ending is None:
            found.append(f"the row {line!r}, {last!r} names no line or no character")
        elif not all(text.endswith(ending) for text in named[line]):
            found.append(f"says that {line} ends with {last}, where the program writes "
                         f"{named[line][0]!r}")
    return found, rows


def line_faults(dialogue, document, same):
    """(cases, faults) of the lines that the document quotes: each kind of line, as the program
    writes it, and no old or reworded one."""
    cases, found = 0, []
    quotes = document.spans + [line for block in document.blocks for line in block]
    for kind, lines in dialogue.kinds().items():
        cases += 1
        if not any(same(quote, line) for quote in quotes for line in lines):
            found.append(f"never shows the {kind} as the program writes it: {lines[0]!r}")
    every_line = [line for lines in dialogue.kinds().values() for line in lines]
    for quote in quotes:
        if dialogue.looks_like_a_line(quote):
            cases += 1
            if not any(same(quote, line) for line in every_line):
                found.append(f"quotes {quote!r}, which the program never writes")
    return cases, found


def example_faults(dialogue, document, same):
    """(cases, faults) of the document's example runs, each run on its platform, and of what it
    tells the reader to type in PowerShell."""
    cases, found = 0, []
    runs = [block for block in document.blocks
            if block and (block[0].startswith(("$ ", "> ", "PS> "))
                          or same(block[0], dialogue.prompt))]
    with tempfile.TemporaryDirectory() as folder:
        for block in runs:
            if block[0].startswith("$ " if dialogue.windows else ("> ", "PS> ")):
                # No POSIX shell runs a Windows program's sessions, and no Command Prompt a POSIX
                # program's.
                continue
            cases += 1
            found += run_faults(dialogue, block, same, folder)
    if not runs:
        cases += 1
        found.append("holds no example run")
    # PowerShell, unlike Command Prompt, runs a program of the current folder only by its path.
    for typed in document.powershell:
        cases += 1
        wanted = ".\\" + os.path.basename(dialogue.program[-1])
        if typed != wanted:
            found.append(f"tells the reader to type {typed} in PowerShell, which runs the "
                         f"program only as {wanted}")
    return cases, found


def totals_faults(dialogue, document):
    """The table: one row for each count that the program gives a total, each with that total
    and what the child adds to the total before, which the first count has none of."""
    rows, found = {}, []
    for count, total, added in document.totals:
        count, total = count.strip(), total.strip()
        if count.isdigit() and total.isdigit() and int(count) not in rows:
            rows[int(count)] = int(total)
            wanted = dialogue.totals.get(int(count), 0) - dialogue.totals.get(int(count) - 1, 0)
            if (added or None) != (str(wanted) if int(count) > 0 else None):
                found.append(f"says that child {count} adds {added!r}, where it adds "
                             f"{wanted if int(count) > 0 else 'nothing'}")
    wrong = [f"{total} for {count}, where the program says {dialogue.totals.get(count)}"
             for count, total in rows.items() if dialogue.totals.get(count) != total]
    if sorted(rows) != sorted(dialogue.totals) or len(rows) != len(document.totals):
        wrong.insert(0, f"the counts {sorted(rows)} in {len(document.totals)} rows, where 0 to "
                     f"{max(dialogue.totals)} belong")
    if wrong:
        found.append("the table of totals gives " + "; ".join(wrong))
    return 1, found


def reading_faults(dialogue, document):
    """(cases, faults) of how input is read: each input must get the answer for what the table
    says it is read as."""
    cases, found = 1, []
    if not document.readings:
        found.append("holds no table of how input is read")
    readings = [(given, given.encode() + b"\n", read_as) for given, read_as in document.readings]
    for command, read_as in document.files:
        cases += 1
        if command not in POWERSHELL_WRITES:
            found.append(f"the row {command!r}: no test knows what PowerShell writes for it")
            continue
        readings.append((f"the file of {command}", POWERSHELL_WRITES[command], read_as))
    for given, data, read_as in readings:
        answer = dialogue.answer(data)[1:]
        if read_as == NO_NUMBER:
            expected = [dialogue.rejection]
        elif re.fullmatch(r"-?\d+", read_as):
            expected = [dialogue.results.get(int(read_as), dialogue.rejection)]
        else:
            found.append(f"says that {given!r} is read as {read_as!r}: neither a number nor "
                         f"{NO_NUMBER!r}")
            continue
        if answer != expected:
            found.append(f"says that {given!r} is read as {read_as}, where the program answers "
                         f"{answer!r}")
    return cases, found


def faults(dialogue, document, exact):
    """Returns how many cases were checked and what each failed case gets wrong. `exact` keeps the
    blanks at the ends of lines, which a manual page cannot show."""
    same = (lambda a, b: a == b) if exact else (lambda a, b: a.rstrip() == b.rstrip())
    cases, found = 0, []
    for checked, wrong in (line_faults(dialogue, document, same),
                           example_faults(dialogue, document, same),
                           totals_faults(dialogue, document), reading_faults(dialogue, document)):
        cases, found = cases + checked, found + wrong
    wrong, rows = table_faults(dialogue, document)
    cases += 1
    if not document.statuses:
        found.append("holds no table of the exit status")
    return cases + rows, found + wrong


def missing_rows(readme, document, windows):
    """The cases of the README's exit-status table that the document leaves out, where they can
    be made on its platform."""
    with open(readme, encoding="ascii") as text:
        wanted = [when for when, _, _ in markdown(text.read()).statuses]
    cases = {case[0]: case[3] for case in io_faults.CASES}
    rows = {when for when, _, _ in document.statuses}
    return [f"has no row for {when!r}, which the README's exit-status table has" for when in wanted
            if when not in rows and (when == ANSWERED or not windows
                                     or cases.get(SITUATIONS.get(when)) is not None)]


def main():
    parser = arguments(__doc__)
    parser.add_argument("--readme", help="a Markdown README")
    parser.add_argument("--manual", help="an mdoc manual page")
    parser.add_argument("--text", help="a plain-text README")
    parser.add_argument("--news", help="with --readme, NEWS, whose figures are held too")
    parser.add_argument("--man", help="with --manual, man-db's man, to show the page at 80 columns")
    parser.add_argument("--rows-of", help="a Markdown README: each case of its exit-status table "
                        "that can be made on this document's platform must be a row here too")
    options = parser.parse_args()
    given = [(path, parse) for path, parse in
             [(options.readme, markdown), (options.manual, manual), (options.text, plain)] if path]
    if len(given) != 1:
        parser.error("give one of --readme, --manual and --text")
    (path, parse), = given
    with open(path, encoding="ascii", newline="") as document:
        text = document.read().replace("\r\n", "\n")
    dialogue = Dialogue(options.program, options.windows)
    document = parse(text)
    dialogue.ask_at_once(claims_asked(dialogue) + [(given.encode() + b"\n", ()) for given, _ in
                                       document.readings])
    checked, found = faults(dialogue, document, exact=parse is not manual)
    wrong, stated = figure_faults(os.path.basename(path), text, dialogue)
    checked += stated
    found += wrong
    if options.news:
        with open(options.news, encoding="ascii") as news:
            wrong, stated = figure_faults("NEWS", news.read(), dialogue)
        checked += stated
        found += [f"NEWS: {fault}" for fault in wrong]
    if options.manual:
        checked += 2
        found += ulimit_faults(text) + synopsis_faults(dialogue, text)
    if options.text and options.windows:
        checked += 1
        found += command_prompt_faults(dialogue, text)
        # The width of Windows 7's console, which wraps a line of 80 columns, and so shows an
        # empty line after it.
        checked += 1
        found += [f"line {number} is {len(line)} columns wide, too wide for a console of 80: "
                  f"{line.strip()!r}" for number, line in enumerate(text.splitlines(), 1)
                  if len(line) >= 80]
    if options.man and options.manual:
        checked += 1
        found += rendering_faults(options.man, options.manual, text)
    if options.rows_of:
        checked += 1
        found += missing_rows(options.rows_of, document, options.windows)
    for fault in found:
        print(f"FAIL {os.path.basename(path)}: {fault}")
    return summary("documents", checked, len(found))


if __name__ == "__main__":
    sys.exit(main())
