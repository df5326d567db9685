#!/usr/bin/env python3
"""The body of checks/guide.sh: holds the maintainer's guide to what a newcomer needs of it (the
contents, the order of its parts, its length), and each file that sends its reader to a part of
it to the guide's headings.

Usage: python3 -m checks.guide GUIDE FILE...   (FILE: each file of the tree)
"""

import argparse
import re
import sys

MOST_WORDS = 3000
MOST_LINES = 8


def shape_faults(text):
    """Its length, and its paragraphs' (a table, a list or a block of code is no paragraph)."""
    faults = []
    words = len(text.split())
    if words > MOST_WORDS:
        faults.append(f"it has {words} words, over {MOST_WORDS:,}")
    for paragraph in re.split(r"\n[ \t]*\n", text):
        lines = paragraph.strip("\n").split("\n")
        if len(lines) > MOST_LINES and not re.match(r"\s*(\||- |\d+\. |    )", lines[0]):
            faults.append(f"a paragraph of {len(lines)} lines, over {MOST_LINES}: {lines[0]!r}")
    return faults


def heading_faults(text, headings):
    """Its contents against its headings, and its two parts' order."""
    faults = []
    anchors = [re.sub(r"[^\w\- ]", "", title).lower().replace(" ", "-")
               for level, title in headings if level == "##" and title != "Contents"]
    linked = re.findall(r"^  - \[.+\]\(#([\w-]+)\)$", text, re.MULTILINE)
    if linked != anchors:
        faults.append(f"its contents link {linked}, where its headings are {anchors}")
    parts = [title for level, title in headings if level == "#"][1:]
    if parts != ["Tasks", "Reference"]:
        faults.append(f"its parts are {parts}, not the tasks and then the reference")
    return faults


def sending_faults(files, titles):
    """Each file's reference to a part of the guide, by its heading in quotes, that names none."""
    faults = []
    for name in files:
        with open(name, encoding="utf-8", errors="replace") as file:
            for sent in re.findall(r'MAINTAINING\.md, "([^"]+)"', file.read()):
                if sent not in titles:
                    faults.append(f"{name} sends its reader to the part {sent!r}, which names "
                                  "no heading of the guide")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("guide")
    parser.add_argument("files", nargs="*")
    options = parser.parse_args()
    with open(options.guide, encoding="utf-8") as guide:
        text = guide.read()
    headings = re.findall(r"^(#{1,2}) (.+)$", text, re.MULTILINE)
    faults = shape_faults(text) + heading_faults(text, headings)
    faults += sending_faults(options.files, {title for _, title in headings})
    for fault in faults:
        print(f"FAIL {options.guide}: {fault}")
    print(f"guide: {0 if faults else 1} passed, {1 if faults else 0} failed")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
