"""Makes the distribution archive, unpacks it and runs the program found inside on one input."""

import pathlib
import subprocess
import sys
import tarfile
import tempfile
import zipfile

from harness import PROMPT, arguments, newlines, result, run


def unpack(archive, into):
    if archive.suffix == ".zip":
        with zipfile.ZipFile(archive) as zipped:
            zipped.extractall(into)
        return
    with tarfile.open(archive) as tarred:
        # The data filter refuses links and paths that leave `into`, where Python has it.
        tarred.extractall(into, **({"filter": "data"} if hasattr(tarfile, "data_filter") else {}))


def main():
    parser = arguments(__doc__)
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--config", required=True)
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        subprocess.run([options.cpack, "--config", options.config, "-B", scratch],
                       stdout=subprocess.DEVNULL, check=True)
        archives = [path for path in scratch.iterdir() if path.name.endswith((".zip", ".tar.gz"))]
        if len(archives) != 1:
            print("expected one archive, found:", [path.name for path in scratch.iterdir()])
            return 1
        unpack(archives[0], scratch / "unpacked")
        found = {path.relative_to(scratch / "unpacked").as_posix()
                 for path in (scratch / "unpacked").rglob("*") if path.is_file()}
        print(archives[0].name, "holds", sorted(found))
        programs = [path for path in found if path.split("/")[-2:-1] == ["bin"]]
        if len(programs) != 1 or not any(path.endswith("/README.md") for path in found):
            print("expected one program in bin/ and the README")
            return 1
        # The emulator, if any, stands before the program; the program itself is replaced.
        command = options.program[:-1] + [str(scratch / "unpacked" / programs[0])]
        actual = run(command, b"5\n")
        expected = (0, newlines(PROMPT + result(191), options.crlf), b"")
        if actual != expected:
            print(f"FAIL\n  expected {expected!r}\n  actual   {actual!r}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
