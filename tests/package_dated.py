"""Checks the dates of a distribution archive made with a given SOURCE_DATE_EPOCH: every entry
carries it, a manual page written with it is dated its day in UTC, and an installer's summary
information and the files of its cabinet (read with msitools' msiinfo and msidump) carry it.

Usage: python3 -m tests.package_dated --epoch SECONDS [--manual PAGE] [--installer MSI] ARCHIVE"""

import calendar
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

from tests.archives import date_faults, manual_date
from tests.harness import arguments, summary


def cabinet_dates(cabinet):
    """{name: seconds since 1970} of each file of a cabinet: its CFFILE entries, which its header
    points to, keep their DOS date and time, which the installer's writer takes in UTC."""
    at, count = int.from_bytes(cabinet[16:20], "little"), int.from_bytes(cabinet[28:30], "little")
    dates = {}
    for _ in range(count):
        date, clock = (int.from_bytes(cabinet[at + 10 + 2 * i:at + 12 + 2 * i], "little")
                       for i in range(2))
        end = cabinet.index(b"\0", at + 16)
        dates[cabinet[at + 16:end].decode("ascii")] = calendar.timegm(
            (1980 + (date >> 9), date >> 5 & 15, date & 31, clock >> 11, clock >> 5 & 63,
             (clock & 31) * 2))
        at = end + 1
    return dates


def installer_faults(installer, epoch):
    """The dates of the installer's summary information, which msiinfo shows in local time, and
    of the files of its cabinet, which msidump writes out."""
    shown = subprocess.run(["msiinfo", "suminfo", str(installer)], capture_output=True,
                           text=True, check=True, env=dict(os.environ, TZ="UTC")).stdout
    wanted = time.strftime("%a %b %e %H:%M:%S %Y", time.gmtime(epoch))
    found = [f"its summary information says {field} {when}, not {wanted}"
             for field, when in re.findall(r"^(Created|Last saved): (.*)$", shown, re.MULTILINE)
             if when != wanted] or ([] if "Created: " in shown else ["it has no summary dates"])
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["msidump", "-s", "-d", folder, str(installer)], capture_output=True,
                       check=True)
        cabinets = list(pathlib.Path(folder).glob("_Streams/*.cab"))
        dates = {name: date for cabinet in cabinets
                 for name, date in cabinet_dates(cabinet.read_bytes()).items()}
    # DOS times keep even seconds only.
    found += [f"its cabinet dates {name} {date}, not {epoch}" for name, date in dates.items()
              if abs(date - epoch) > 1]
    return found + ([] if dates else ["it holds no cabinet of files"])


def main():
    parser = arguments(__doc__, program=False)
    parser.add_argument("--epoch", type=int, required=True,
                        help="the date that every entry must carry")
    parser.add_argument("--manual", type=pathlib.Path,
                        help="a manual page written with the date --epoch")
    parser.add_argument("--installer", type=pathlib.Path,
                        help="an installer made with the date --epoch")
    parser.add_argument("archive", type=pathlib.Path)
    options = parser.parse_args()
    faults = date_faults(options.archive, options.epoch)
    if options.installer:
        faults += [f"{options.installer.name}: {fault}"
                   for fault in installer_faults(options.installer, options.epoch)]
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
