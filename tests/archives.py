"""What reads a distribution archive's entries and dates, for the tests that check archives:
tests/package.py and tests/package_dated.py."""

import calendar
import tarfile
import time
import zipfile

# The zip extra fields that record a Unix owner: Info-ZIP's new Unix field, and its old one.
ZIP_OWNER_FIELDS = {0x7875: "ux", 0x5855: "UX"}


def zip_owner(extra):
    """The names of the fields of a zip entry's extra data that record its owner, or None."""
    found = []
    while len(extra) >= 4:
        kind, size = int.from_bytes(extra[:2], "little"), int.from_bytes(extra[2:4], "little")
        if kind in ZIP_OWNER_FIELDS:
            found.append(ZIP_OWNER_FIELDS[kind])
        extra = extra[4 + size:]
    return tuple(found) or None


def entries(archive):
    """Yields (name, is folder, mode, owner, date) for each entry; owner is None where the entry
    keeps none, and date is in seconds since 1970."""
    if archive.suffix == ".zip":
        with zipfile.ZipFile(archive) as zipped:
            for info in zipped.infolist():
                # Only a zip made on Unix records modes.
                mode = (info.external_attr >> 16) & 0o7777 if info.create_system == 3 else None
                # The archive writer makes a zip's local times in UTC.
                yield (info.filename.rstrip("/"), info.is_dir(), mode, zip_owner(info.extra),
                       calendar.timegm(info.date_time + (0, 0, 0)))
        return
    with tarfile.open(archive) as tarred:
        for member in tarred.getmembers():
            yield (member.name, member.isdir(), member.mode,
                   (member.uid, member.gid, member.uname, member.gname), member.mtime)


def date_faults(archive, epoch):
    faults = []
    for name, _, _, _, date in entries(archive):
        # A zip keeps even seconds only.
        if abs(date - epoch) > (1 if archive.suffix == ".zip" else 0):
            faults.append(f"{name} is dated {date}, not {epoch}")
    return faults


def manual_date(epoch):
    """The date as a manual page's footer shows it: March 1, 2027."""
    when = time.gmtime(epoch)
    return f"{time.strftime('%B', when)} {when.tm_mday}, {when.tm_year}"
