"""Checks a document for the program's users against the program itself: the README (Markdown),
the manual page (mdoc) or the Windows README.txt (plain text). Every kind of line of the dialogue
must appear in it as the program writes it, and no quote that looks like one may differ; its
example runs are run as it shows them, and its tables of totals and of how input is read are
checked against the program's answers. The texts are learnt by running the program, so that no
third copy of them can drift with the others.
"""

import os
import re
import shlex
import subprocess
import sys
import tempfile

from harness import TIMEOUT, arguments, run, summary

COUNTS = range(0, 13)
NO_NUMBER = "no number"


def words(text):
    return set(re.findall(r"[a-z]+", text.lower()))


class Dialogue:
    """What the program writes: its prompt, its rejection line and the line for each count."""

    def __init__(self, program, windows):
        self.program, self.windows = program, windows
        self.prompt, self.rejection = self.answer(b"13\n")
        self.results = {count: self.answer(b"%d\n" % count)[1] for count in COUNTS}
        # The words that the result line puts before its total.
        self.label = os.path.commonprefix(list(self.results.values()))
        self.totals = {count: int(line[len(self.label):]) for count, line in self.results.items()}
        self.words = words(self.prompt) | words(self.rejection) | words(self.label)

    def answer(self, given):
        """The lines that the program writes for `given`, which it must answer without failing."""
        status, out, err = run(self.program, given)
        if status != 0 or err:
            raise RuntimeError(f"the program failed on {given!r}: {status}, {err!r}")
        text = out.decode("ascii")
        return (text.replace("\r\n", "\n") if self.windows else text).splitlines()

    def kinds(self):
        """Each kind of line, with the lines of that kind."""
        return {"prompt": [self.prompt], "rejection": [self.rejection],
                "result line": list(self.results.values())}

    def looks_like_a_line(self, quote):
        """Whether a quote shares two words or more with the dialogue's texts, as an old or a
        reworded line of it would."""
        return len(words(quote) & self.words) >= 2


class Document:
    """What a document quotes: phrases, blocks of lines shown as they are, the (count, total) pairs
    of its table of totals, and the (input, read as) pairs of its table of how input is read."""

    def __init__(self, spans, blocks, totals, readings):
        self.spans, self.blocks, self.totals, self.readings = spans, blocks, totals, readings


def indented_blocks(text):
    """The blocks of lines indented by four blanks after an empty line, as Markdown and plain
    text show lines as they are, without their indent."""
    return [[line[4:] for line in block.rstrip("\n").split("\n")]
            for block in re.findall(r"(?:^|\n\n)((?:    [^\n]*(?:\n|$))+)", text)]


def markdown(text):
    spans = re.findall(r"`([^`\n]+)`", re.sub(r"```.*?```", "", text, flags=re.DOTALL))
    blocks = [block.split("\n") for block in re.findall(r"```[^\n]*\n(.*?)\n```", text, re.DOTALL)]
    blocks += indented_blocks(text)
    totals = []
    counts = re.search(r"^\|\s*children\s*\|(.*)\|\s*$", text, re.MULTILINE)
    amounts = re.search(r"^\|\s*total\s*\|(.*)\|\s*$", text, re.MULTILINE)
    if counts and amounts:
        totals = list(zip(counts[1].split("|"), amounts[1].split("|")))
    readings = []
    table = re.search(r"^\|\s*input\s*\|\s*read as\s*\|\n\|[-| ]+\|\n((?:\|.*\n?)*)", text,
                      re.MULTILINE)
    if table:
        for row in table[1].splitlines():
            cells = [cell.strip() for cell in row.strip("|").split("|")]
            readings.append((cells[0].strip("`"), cells[-1]))
    return Document(spans, blocks, totals, readings)


def unescape(line):
    """An mdoc line as mandoc shows it, for the escapes that this page uses."""
    return line.replace("\\&", "").replace("\\e", "\\").replace("\\-", "-")


def manual(text):
    spans = [unescape(span) for span in re.findall(r"^\.(?:Dl|Ql) (.*)$", text, re.MULTILINE)]
    blocks = [[unescape(line) for line in block.split("\n")]
              for block in re.findall(r"^\.Bd -literal[^\n]*\n(.*?)\n\.Ed$", text,
                                      re.DOTALL | re.MULTILINE)]
    totals = re.findall(r"^\.It (\S+) Ta (\S+)$", text, re.MULTILINE)
    readings = [(given.strip('"'), read_as)
                for given, read_as in re.findall(r"^\.It Li (.+) Ta (.+)$", text, re.MULTILINE)]
    return Document(spans, blocks, totals, readings)


def plain(text):
    """A plain text: its quotes are in double quotes, its blocks indented by four blanks."""
    spans = re.findall(r'"([^"\n]+)"', text)
    blocks = indented_blocks(text)
    totals, readings = [], []
    for block in blocks:
        if block[0].split()[:1] == ["children"] and len(block) == 2:
            totals = list(zip(block[0].split()[1:], block[1].split()[1:]))
        if re.fullmatch(r"input\s+read as", block[0]):
            readings = [tuple(re.split(r"\s{2,}", line.strip(), maxsplit=1)) for line in block[1:]]
    return Document(spans, blocks, totals, readings)


def shell_session(dialogue, block, same):
    """Runs each `$ ` command of a block in a shell, in one scratch folder, with `allowance` on
    PATH, and returns what it gets wrong. A bare `$ allowance` is typed at: the line after its
    prompt is what the user typed."""
    found = []
    with tempfile.TemporaryDirectory() as scratch:
        wrapper = os.path.join(scratch, "bin", "allowance")
        os.mkdir(os.path.dirname(wrapper))
        with open(wrapper, "w", encoding="ascii") as script:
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


def run_faults(dialogue, block, same):
    """What an example run gets wrong: a shell session, or a dialogue shown as the console shows
    it, the prompt, the number typed and the answer."""
    if block[0].startswith("$ "):
        return shell_session(dialogue, block, same)
    answer = dialogue.answer(block[1].encode() + b"\n") if len(block) > 1 else []
    expected = answer[:1] + block[1:2] + answer[1:]
    if len(block) != len(expected) or not all(map(same, block, expected)):
        return [f"the dialogue {block!r} is not what the program shows: {expected!r}"]
    return []


def faults(dialogue, document, exact):
    """Returns how many cases were checked and what each failed case gets wrong. `exact` keeps the
    blanks at the ends of lines, which a manual page cannot show."""
    same = (lambda a, b: a == b) if exact else (lambda a, b: a.rstrip() == b.rstrip())
    cases, found = 0, []
    quotes = document.spans + [line for block in document.blocks for line in block]
    # Each kind of line, as the program writes it; an old or reworded one is found below.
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
    runs = [block for block in document.blocks
            if block and (block[0].startswith("$ ") or same(block[0], dialogue.prompt))]
    for block in runs:
        if dialogue.windows and block[0].startswith("$ "):
            # No POSIX shell runs a Windows program's sessions.
            continue
        cases += 1
        found += run_faults(dialogue, block, same)
    if not runs:
        cases += 1
        found.append("holds no example run")
    # The table: one row for each count from 0 to 12, each with the program's total.
    cases += 1
    rows = {}
    for count, total in document.totals:
        count, total = count.strip(), total.strip()
        if count.isdigit() and total.isdigit() and int(count) not in rows:
            rows[int(count)] = int(total)
    wrong = [f"{total} for {count}, where the program says {dialogue.totals.get(count)}"
             for count, total in rows.items() if dialogue.totals.get(count) != total]
    if sorted(rows) != list(COUNTS) or len(rows) != len(document.totals):
        wrong.insert(0, f"the counts {sorted(rows)} in {len(document.totals)} rows, where 0 to 12 "
                     "belong")
    if wrong:
        found.append("the table of totals gives " + "; ".join(wrong))
    # How input is read: each input must get the answer for what the table says it is read as.
    cases += 1
    if not document.readings:
        found.append("holds no table of how input is read")
    for given, read_as in document.readings:
        answer = dialogue.answer(given.encode() + b"\n")[1:]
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


def main():
    parser = arguments(__doc__)
    parser.add_argument("--readme", help="a Markdown README")
    parser.add_argument("--manual", help="an mdoc manual page")
    parser.add_argument("--text", help="a plain-text README")
    options = parser.parse_args()
    given = [(path, parse) for path, parse in
             [(options.readme, markdown), (options.manual, manual), (options.text, plain)] if path]
    if len(given) != 1:
        parser.error("give one of --readme, --manual and --text")
    (path, parse), = given
    with open(path, encoding="ascii", newline="") as document:
        text = document.read().replace("\r\n", "\n")
    dialogue = Dialogue(options.program, options.windows)
    checked, found = faults(dialogue, parse(text), exact=parse is not manual)
    for fault in found:
        print(f"FAIL {os.path.basename(path)}: {fault}")
    return summary("documents", checked, len(found))


if __name__ == "__main__":
    sys.exit(main())
