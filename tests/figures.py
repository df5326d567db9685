"""The figures and claims that the prose of a document states: its sentences, without the tables
and blocks that the tests run as they stand, and in each sentence the figures that it holds
(numbers and number words, versions, processors and named characters) and the claims (its code
spans, the streams and signals, the tools and formats, and the words that tell what the program
does). documents.py fails on each figure and each claim that nothing holds.

Usage: python3 -m tests.figures DOCUMENT...   (prints each sentence that states one)
"""

import argparse
import re
import sys

# The numbers that the documents write as words, and their values.
VALUES = {word: value for value, word in enumerate(
    "zero one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
    "fifteen sixteen seventeen eighteen nineteen twenty".split())}
# Words that name a count, an order or a size, where a sentence states one; "one" is as often
# no figure, as in "one that".
NUMBER_WORDS = [word for word in VALUES if word != "one"] + (
    "thirty forty fifty hundred thousand million second third fourth fifth sixth seventh eighth "
    "ninth tenth eleventh twelfth twice half").split()
# Processors, and families of them, that have no digit in their name.
PROCESSOR_WORDS = ["Pentium", "Opteron", "Athlon", "Xeon", "Cortex", "POWER", "IBM Z", "SPARC",
                   "MIPS", "Itanium", "NEON", "VFP"]
# The characters that a document may name, by their names.
CHARACTERS = {"space": b" ", "blank": b" ", "tab": b"\t", "vertical tab": b"\v",
              "form feed": b"\f", "carriage return": b"\r", "new line": b"\n", "newline": b"\n",
              "empty line": b"\n", "line feed": b"\n", "backspace": b"\b", "null character": b"\0",
              "NUL": b"\0", "escape": b"\x1b", "apostrophe": b"'", "hyphen": b"-", "colon": b":",
              "byte-order mark": b"\xef\xbb\xbf", "CR": b"\r", "LF": b"\n", "CR LF": b"\r\n"}
FIGURE = re.compile(
    r"(?<![\w/@.-])[\w+.-]*\d[\w+.-]*(?![\w/@-])"
    r"|(?i:\b(?:" + "|".join(NUMBER_WORDS) + r")\b)"
    r"|\b(?:" + "|".join(map(re.escape, PROCESSOR_WORDS)) + r")\b"
    r"|(?<!white )\b(?:" + "|".join(map(re.escape, sorted(CHARACTERS, key=len, reverse=True)))
    + r")s?\b"
    r"|U\+[0-9A-F]{4}")
# What a sentence can get wrong without a figure, by kind: a code span (a command, a path, an
# option), a stream or a signal, a tool or a format, and what the program does.
CLAIMS = {
    "code": r"`[^`]+`",
    "stream": r"\bstandard (?:input|output|error)\b|\bstd(?:in|out|err)\b|\bSIG[A-Z]+\b"
              r"|\bCtrl-C\b",
    "tool": r"\b(?:CMake|Ninja|GNU Make|compilers?|gcc|g\+\+|clang|MSVC|Python|mandoc"
            r"|groff|musl|glibc|mingw-w64|sudo)\b",
    "format": r"\b(?:hard|soft) float\b|\b(?:little|big)-endian\b|\b(?:ASCII|UTF-?8|UTF-16\w*"
              r"|Latin-1|CP\d+)\b",
    "behaviour": r"\b(?:asks?|answers? once|ignores?|gives? back|give back|stops|lost|takes|took"
                 r"|reads|left (?:of|for))\b",
}
CLAIM = re.compile("|".join(f"(?P<{kind}>{pattern})" for kind, pattern in CLAIMS.items()))
# What names a file or a place, which holds digits but states no figure: a path, a link, a name
# with an extension.
NAMES = re.compile(r"\S*/\S*|\S*@\S*|\b[\w-]+(?:\.[a-z]+)+\b")


def sentences(flat):
    """The (start, end) of each sentence of running text whose white space is single blanks."""
    starts = [0] + [found.end() for found in re.finditer(r"[.:;?!]\s+(?=[A-Z`*(\"'])", flat)]
    return list(zip(starts, starts[1:] + [len(flat)]))


def figures(flat):
    """The figures that running text states, as (start, end, text): none in a code span, a path
    or a file's name."""
    skipped = [found.span() for found in NAMES.finditer(flat)]
    skipped += [found.span() for found in re.finditer(r"`[^`]*`", flat)]
    return [(found.start(), found.end(), found[0].rstrip("."))
            for found in FIGURE.finditer(flat) if found[0].rstrip(".")
            and not any(start <= found.start() < end for start, end in skipped)]


def claims(flat):
    """The claims that running text states, as (start, end, text, kind)."""
    return [(found.start(), found.end(), found[0], found.lastgroup)
            for found in CLAIM.finditer(flat)]


def markdown_prose(text):
    """Markdown's running text: without its fenced and indented blocks, its tables and its code
    spans, each of which a test runs or reads as it stands."""
    text = re.sub(r"^```.*?^```$", "\n", text, flags=re.MULTILINE | re.DOTALL)
    text = re.sub(r"(?:^|\n\n)(?:    [^\n]*(?:\n|$))+", "\n\n", text)
    # The list of archives is the release targets', which cmake/presets/targets_check.py holds to
    # their toolchains.
    text = "\n".join(line for line in text.splitlines()
                     if not line.startswith(("|", "- `allowance-VERSION-")))
    # A heading is a sentence of its own; a link, its words.
    text = re.sub(r"^#+ (.*)$", r"\n\1.\n", text, flags=re.MULTILINE)
    return re.sub(r"\[([^]]*)\]\([^)]*\)", r"\1", text)


def mdoc_prose(text):
    """A manual page's running text: its text lines, and the words of the macros that set text,
    without its literal displays, its tables and the macros that quote what the reader types."""
    text = re.sub(r"^\.Bd -literal.*?^\.Ed$", "", text, flags=re.MULTILINE | re.DOTALL)
    text = re.sub(r"^\.Bl .*?^\.El$", "", text, flags=re.MULTILINE | re.DOTALL)
    lines = []
    for line in text.splitlines():
        if line.startswith(".\\\"") or line.startswith("'"):
            continue
        if line.startswith("."):
            words = line[1:].split(None, 1)
            if words and words[0] in ("Ql", "Dl", "Ic", "Cm", "Li", "Fl", "Ar", "Pa", "Dv", "Ev",
                                      "Er", "Va", "Xr") and len(words) > 1:
                # What the reader types or sees as it stands.
                quoted, punctuation = re.fullmatch(r"(.*?)((?: [.,:;])*)", words[1]).groups()
                lines.append(f"`{quoted}`{punctuation.replace(' ', '')}")
                continue
            if not words or words[0] in ("Dd", "Dt", "Os", "ds", "nr", "Bl", "El", "Bd", "Ed",
                                         "Pp", "br", "Sh", "Ss", "Nm"):
                # A section's title is prose too.
                if words and words[0] in ("Sh", "Ss") and len(words) > 1:
                    lines.append(words[1] + ".")
                continue
            rest = words[1] if len(words) > 1 else ""
            # A macro's own words, without the quoting macros inside it.
            rest = re.sub(r"\b(?:Ql|Ic|Cm|Li|Dv|Ev|Pa|Ar|Fl) (\S+)", r"`\1`", rest)
            rest = re.sub(r"\b(?:Dq|Sq|Sy|Em|No|Ns|Pq|Po|Pc|Qq|Op|It|Tn)\b", "", rest)
            lines.append(rest)
        else:
            lines.append(line)
    return "\n".join(lines).replace("\\&", "").replace("\\(em", "-")


def plain_prose(text):
    """A plain text's running text: without its indented blocks and the lines under its
    headings."""
    text = re.sub(r"(?:^|\n\n)(?:    [^\n]*(?:\n|$))+", "\n\n", text)
    # A heading is a sentence of its own.
    text = re.sub(r"^(.+)\n[-=]+$", r"\1.", text, flags=re.MULTILINE)
    return text


def news_prose(text):
    """The running text of NEWS's newest entry, which tells of the program as it is: the older
    ones tell of programs that were, and stay as they were released. Without the line that names
    its version, which the release holds to the project's version."""
    entries = re.split(r"^allowance \d[\d.]*\n-+\n", text, flags=re.MULTILINE)
    return plain_prose(entries[1] if len(entries) > 1 else text)


def prose(name, text):
    """A document's running text, its white space made single blanks."""
    if name.endswith(".md"):
        found = markdown_prose(text)
    elif re.search(r"\.\d(\.in)?$", name):
        found = mdoc_prose(text)
    else:
        found = news_prose(text) if name == "NEWS" else plain_prose(text)
    return " ".join(found.split())


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("documents", nargs="+")
    for path in parser.parse_args().documents:
        with open(path, encoding="ascii") as document:
            text = document.read()
        flat = prose(path.rsplit("/", 1)[-1], text)
        found = figures(flat) + [claim[:3] for claim in claims(flat)]
        for start, end in sentences(flat):
            inside = [figure for at, _, figure in sorted(found) if start <= at < end]
            if inside:
                print(f"{path}: {inside}: {flat[start:end]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
