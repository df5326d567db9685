#!/usr/bin/env bash
# The maintainer's guide, MAINTAINING.md, as a newcomer reads it: its contents list every heading
# and links to each, the tasks come before the reference, it has at most 3,000 words, and no
# paragraph of it runs over 8 lines; and every file of the tree that sends its reader to a part of
# the guide, as MAINTAINING.md, "Make a release", names one that is there.
# Usage: checks/guide.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

files=$(tree_files '*')
python3 - MAINTAINING.md "$files" <<'PYTHON'
import os
import re
import sys

path, files = sys.argv[1], sys.argv[2].split("\n")
text = open(path, encoding="utf-8").read()
faults = []
words = len(text.split())
if words > 3000:
    faults.append(f"it has {words} words, over 3,000")
for paragraph in re.split(r"\n[ \t]*\n", text):
    lines = paragraph.strip("\n").split("\n")
    # A table, a list or a block of code is no paragraph.
    if len(lines) > 8 and not re.match(r"\s*(\||- |\d+\. |    )", lines[0]):
        faults.append(f"a paragraph of {len(lines)} lines, over 8: {lines[0]!r}")
headings = re.findall(r"^(#{1,2}) (.+)$", text, re.MULTILINE)
anchors = [re.sub(r"[^\w\- ]", "", title).lower().replace(" ", "-")
           for level, title in headings if level == "##" and title != "Contents"]
linked = re.findall(r"^  - \[.+\]\(#([\w-]+)\)$", text, re.MULTILINE)
if linked != anchors:
    faults.append(f"its contents link {linked}, where its headings are {anchors}")
titles = {title for _, title in headings}
for name in files:
    with open(name, encoding="utf-8", errors="replace") as file:
        for sent in re.findall(r'MAINTAINING\.md, "([^"]+)"', file.read()):
            if sent not in titles:
                faults.append(f"{name} sends its reader to the part {sent!r}, which names no "
                              "heading of the guide")
parts = [title for level, title in headings if level == "#"][1:]
if parts != ["Tasks", "Reference"]:
    faults.append(f"its parts are {parts}, not the tasks and then the reference")
for fault in faults:
    print(f"FAIL {path}: {fault}")
print(f"guide: {0 if faults else 1} passed, {1 if faults else 0} failed")
sys.exit(1 if faults else 0)
PYTHON
