#!/usr/bin/env python3
"""taskset for reprotest, first on its PATH. reprotest draws the processors of its build by their
places among those that `nproc` counts, 0 to nproc - 1, not by their numbers: a run given
processors 4 and 5 would send the build to 0 and 1, outside what it may use, where a cpuset
without 0 refuses it. This takes each number of -c as such a place, runs the system's taskset
with the processors at those places, and says which they are.

Usage: taskset.py [-a] -c LIST COMMAND...   (as reprotest calls taskset)
"""

import os
import sys


def main():
    arguments = sys.argv[1:]
    if arguments[:1] in (["-h"], ["--help"]) or "-c" not in arguments[:2]:
        print(__doc__, file=sys.stdout if arguments[:1] in (["-h"], ["--help"]) else sys.stderr)
        return 0 if arguments[:1] in (["-h"], ["--help"]) else 2
    own = os.path.dirname(os.path.abspath(sys.argv[0]))
    found = [os.path.join(folder, "taskset") for folder in os.environ.get("PATH", "").split(":")
             if folder and os.path.abspath(folder) != own
             and os.access(os.path.join(folder, "taskset"), os.X_OK)]
    if not found:
        print("taskset.py: the system's taskset is not on PATH", file=sys.stderr)
        return 1
    where = arguments.index("-c") + 1
    allowed = sorted(os.sched_getaffinity(0))
    places = [int(place) for place in arguments[where].split(",")]
    if max(places) >= len(allowed):
        print(f"taskset.py: places {arguments[where]}, of {len(allowed)} processors",
              file=sys.stderr)
        return 1
    arguments[where] = ",".join(str(allowed[place]) for place in places)
    print(f"taskset.py: the build's processors are {arguments[where]}, the run's "
          f"{','.join(map(str, allowed))}", file=sys.stderr)
    os.execv(found[0], [found[0]] + arguments)
    return 1


if __name__ == "__main__":
    sys.exit(main())
