"""Checks the dates of a distribution archive made with a given SOURCE_DATE_EPOCH: every entry
carries it, and a manual page written with it is dated its day in UTC.

Usage: python3 -m tests.package_dated --epoch SECONDS [--manual PAGE] ARCHIVE"""

import pathlib
import re
import sys

from tests.archives import date_faults, manual_date
from tests.harness import arguments, summary


def main():
    parser = arguments(__doc__, program=False)
    parser.add_argument("--epoch", type=int, required=True,
                        help="the date that every entry must carry")
    parser.add_argument("--manual", type=pathlib.Path,
                        help="a manual page written with the date --epoch")
    parser.add_argument("archive", type=pathlib.Path)
    options = parser.parse_args()
    faults = date_faults(options.archive, options.epoch)
    if options.manual:
        dates = re.findall(r"^\.Dd (.*)$", options.manual.read_text(), re.MULTILINE)
        if dates != [manual_date(options.epoch)]:
            faults.append(f"the manual page written with SOURCE_DATE_EPOCH {options.epoch} is "
                          f"dated {dates}, not {manual_date(options.epoch)}, its day in UTC")
    for fault in faults:
        print(f"FAIL {options.archive.name}: {fault}")
    return summary("package dates", 1, 1 if faults else 0)


if __name__ == "__main__":
    sys.exit(main())
