#!/usr/bin/env python3
"""Packs a folder into a zip that depends on nothing but the files' bytes and names.

    make_zip.py <folder> <out.zip> <epoch>

The folder itself becomes the zip's top folder. Entries are sorted by name, every entry carries the time
of <epoch> (UTC; zip times have no zone and cannot go before 1980), fixed Unix modes and no extra fields,
so packing the same files twice gives the same bytes.
"""
import os
import sys
import time
import zipfile


def zip_time(epoch):
    return max(time.gmtime(epoch)[:6], (1980, 1, 1, 0, 0, 0))


def entry(name, when, is_dir):
    info = zipfile.ZipInfo(name, when)
    info.create_system = 3  # Unix, so that the modes below are read
    if is_dir:
        info.external_attr = (0o40755 << 16) | 0x10  # the MS-DOS directory flag too
        info.compress_type = zipfile.ZIP_STORED
    else:
        info.external_attr = 0o100644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
    return info


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    folder, out, epoch = os.path.abspath(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    when = zip_time(epoch)
    top = os.path.basename(folder)
    names = [(top + "/", None)]
    for parent, dirs, files in os.walk(folder):
        relative = os.path.relpath(parent, folder)
        prefix = top + "/" if relative == "." else top + "/" + relative.replace(os.sep, "/") + "/"
        names += [(prefix + d + "/", None) for d in dirs]
        names += [(prefix + f, os.path.join(parent, f)) for f in files]
    with zipfile.ZipFile(out, "w") as archive:
        for name, path in sorted(names):
            if path is None:
                archive.writestr(entry(name, when, True), b"")
            else:
                with open(path, "rb") as f:
                    archive.writestr(entry(name, when, False), f.read(), compresslevel=9)


if __name__ == "__main__":
    main()
