"""What the release steps and the tests read from the READMEs."""

import argparse
import pathlib
import re


def indented_blocks(text):
    """The blocks of lines indented by four blanks after an empty line, as Markdown and plain
    text show lines as they are, without their indent."""
    return [[line[4:] for line in block.rstrip("\n").split("\n")]
            for block in re.findall(r"(?:^|\n\n)((?:    [^\n]*(?:\n|$))+)", text)]


def archive_rows(readme):
    """The (archive name, target, what it is for, what `uname -m` says there or "", oldest
    processor) of each line of the README's list of archives, in its order; the name has VERSION
    where the version goes."""
    return re.findall(r"^- `(allowance-VERSION-([^`]+)\.(?:tar\.gz|zip))`: (.*?)\."
                      r"(?: `uname -m` says `([^`]+)`\.)? Oldest processor: (.*)\.$",
                      pathlib.Path(readme).read_text(encoding="ascii"), re.MULTILINE)


if __name__ == "__main__":
    # A module: --help tells what it holds.
    argparse.ArgumentParser(description=__doc__).parse_args()
