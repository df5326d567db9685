"""Checks what the README or the manual page quotes of the dialogue against the program itself:
every quoted prompt, total and rejection line, every example run, and the table of totals. The
texts are learnt by running the program, so that no third copy of them can drift with the others.
"""

import os
import re
import sys

from harness import arguments, run, summary

COUNTS = range(0, 13)


class Dialogue:
    """What the program writes: its prompt, its rejection line and the line for each count."""

    def __init__(self, program, windows):
        self.program, self.windows = program, windows
        self.prompt, self.rejection = self.answer(b"13\n")
        self.results = {count: self.answer(b"%d\n" % count)[1] for count in COUNTS}
        # The words that the result line puts before its total.
        self.label = os.path.commonprefix(list(self.results.values()))
        self.totals = {count: int(line[len(self.label):]) for count, line in self.results.items()}

    def answer(self, given):
        """The lines that the program writes for `given`, which it must answer without failing."""
        status, out, err = run(self.program, given)
        if status != 0 or err:
            raise RuntimeError(f"the program failed on {given!r}: {status}, {err!r}")
        text = out.decode("ascii")
        return (text.replace("\r\n", "\n") if self.windows else text).splitlines()

    def kinds(self):
        """How each kind of line begins: its first two words."""
        first_words = lambda line: " ".join(line.split()[:2])
        return {first_words(self.prompt): [self.prompt], first_words(self.rejection): [self.rejection],
                first_words(self.label): list(self.results.values())}


def markdown(text):
    """(code spans, blocks of code lines, (count, total) pairs of its table) of a Markdown text."""
    spans = re.findall(r"`([^`\n]+)`", re.sub(r"```.*?```", "", text, flags=re.DOTALL))
    blocks = [block.split("\n") for block in re.findall(r"```[^\n]*\n(.*?)\n```", text, re.DOTALL)]
    blocks += [[line[4:] for line in block.split("\n")]
               for block in re.findall(r"(?:^|\n\n)((?:    [^\n]*(?:\n|$))+)", text)]
    table = []
    counts = re.search(r"^\|\s*children\s*\|(.*)\|\s*$", text, re.MULTILINE)
    totals = re.search(r"^\|\s*total\s*\|(.*)\|\s*$", text, re.MULTILINE)
    if counts and totals:
        table = [(cell.strip(), total.strip())
                 for cell, total in zip(counts[1].split("|"), totals[1].split("|"))]
    return spans, blocks, table


def manual(text):
    """(quoted phrases, literal blocks, table rows) of an mdoc page."""
    spans = re.findall(r"^\.(?:Dl|Ql) (.*)$", text, re.MULTILINE)
    blocks = [block.split("\n") for block in re.findall(r"^\.Bd -literal[^\n]*\n(.*?)\n\.Ed$", text,
                                                         re.DOTALL | re.MULTILINE)]
    table = re.findall(r"^\.It (\S+) Ta (\S+)$", text, re.MULTILINE)
    return spans, blocks, table


def faults(dialogue, spans, blocks, table, exact):
    """Returns how many cases were checked and what each failed case gets wrong. `exact` keeps the
    blanks at the ends of lines, which a manual page cannot show."""
    same = (lambda a, b: a == b) if exact else (lambda a, b: a.rstrip() == b.rstrip())
    cases, found = 0, []
    transcripts = [block for block in blocks if block and block[0].startswith("$ ")]
    for quote in spans + [line for block in blocks for line in block]:
        for start, lines in dialogue.kinds().items():
            if quote.strip().startswith(start):
                cases += 1
                if not any(same(quote, line) for line in lines):
                    found.append(f"quotes {quote!r}, which the program never writes")
    for block in transcripts:
        cases += 1
        # Typed at the terminal after the prompt, or given by echo.
        piped = re.fullmatch(r"\$ echo (\S+) \| \S+", block[0])
        if piped:
            given, shown = piped[1], []
        elif len(block) > 2:
            given, shown = block[2], [block[2]]
        else:
            found.append(f"the example {block!r} shows no input")
            continue
        answer = dialogue.answer(given.encode() + b"\n")
        expected = [block[0]] + answer[:1] + shown + answer[1:]
        if len(block) != len(expected) or not all(map(same, block, expected)):
            found.append(f"the example {block!r} is not what the program shows: {expected!r}")
    if not transcripts:
        cases += 1
        found.append("holds no example run")
    # The table: one row for each count from 0 to 12, each with the program's total.
    cases += 1
    rows = {}
    for count, total in table:
        if count.isdigit() and total.isdigit() and int(count) not in rows:
            rows[int(count)] = int(total)
    wrong = [f"{total} for {count}, where the program says {dialogue.totals.get(count)}"
             for count, total in rows.items() if dialogue.totals.get(count) != total]
    if sorted(rows) != list(COUNTS) or len(rows) != len(table):
        wrong.insert(0, f"the counts {sorted(rows)} in {len(table)} rows, where 0 to 12 belong")
    if wrong:
        found.append("the table of totals gives " + "; ".join(wrong))
    return cases, found


def main():
    parser = arguments(__doc__)
    parser.add_argument("--readme", help="a Markdown README")
    parser.add_argument("--manual", help="an mdoc manual page")
    options = parser.parse_args()
    if (options.readme is None) == (options.manual is None):
        parser.error("give --readme or --manual")
    path = options.readme or options.manual
    with open(path, encoding="utf-8") as document:
        text = document.read()
    dialogue = Dialogue(options.program, options.windows)
    parts = markdown(text) if options.readme else manual(text)
    checked, found = faults(dialogue, *parts, exact=options.readme is not None)
    for fault in found:
        print(f"FAIL {os.path.basename(path)}: {fault}")
    return summary("documents", checked, len(found))


if __name__ == "__main__":
    sys.exit(main())
