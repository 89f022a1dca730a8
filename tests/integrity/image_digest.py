#!/usr/bin/env python3
"""Digests of files for the never-write checks, one "DIGEST  NAME" line each, as
sha256sum prints them.

A digest is SHA-256 over the file's size and, for every extent that holds data, its
offset, length and bytes: a sparse image of gigabytes costs what it holds, not what it
claims. Any write changes it, whether it alters bytes of an extent or puts data where
a hole was.

    image_digest.py FILE...
"""

import hashlib
import os
import sys

CHUNK = 1 << 20


def data_extents(fd, size):
    """(start, end) of every stretch that holds data; the whole file where the file
    system cannot tell holes apart."""
    pos = 0
    while pos < size:
        try:
            start = os.lseek(fd, pos, os.SEEK_DATA)
        except OSError:  # ENXIO: nothing but a hole is left
            return
        end = os.lseek(fd, start, os.SEEK_HOLE)
        yield start, end
        pos = end


def digest(path):
    sha = hashlib.sha256()
    with open(path, "rb") as f:
        size = os.fstat(f.fileno()).st_size
        sha.update(b"size %d\n" % size)
        for start, end in data_extents(f.fileno(), size):
            sha.update(b"extent %d %d\n" % (start, end - start))
            f.seek(start)
            for _ in range(start, end, CHUNK):
                sha.update(f.read(min(CHUNK, end - f.tell())))
    return sha.hexdigest()


def main():
    for path in sys.argv[1:]:
        print("%s  %s" % (digest(path), path))


if __name__ == "__main__":
    main()
