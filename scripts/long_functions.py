#!/usr/bin/env python3
"""Prints each function of the given Python and shell files that runs over MOST lines, from its
first line to its last, as FILE:LINE NAME LINES; fails if there is one. A shell function is one
that opens with `NAME() {` and closes with a `}` alone on a line, as shfmt writes them.

Usage: python3 -m scripts.long_functions FILE...
"""

import argparse
import ast
import re
import sys

MOST = 60


def python_functions(text):
    for node in ast.walk(ast.parse(text)):
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
            first = min([node.lineno] + [decorator.lineno for decorator in node.decorator_list])
            yield first, node.name, node.end_lineno - first + 1


def shell_functions(text):
    opened = None
    for number, line in enumerate(text.splitlines(), 1):
        found = re.match(r"^(\w+)\(\) \{$", line)
        if found:
            opened = (number, found[1])
        elif line == "}" and opened:
            yield opened[0], opened[1], number - opened[0] + 1
            opened = None


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("files", nargs="+")
    long = []
    for path in parser.parse_args().files:
        with open(path, encoding="utf-8") as file:
            text = file.read()
        found = python_functions(text) if path.endswith(".py") else shell_functions(text)
        long += [f"{path}:{line} {name} {lines}" for line, name, lines in found if lines > MOST]
    for function in long:
        print(function)
    return 1 if long else 0


if __name__ == "__main__":
    sys.exit(main())
