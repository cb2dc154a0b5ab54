#!/usr/bin/python3
"""Copies the artwork into the page's data, each BMP as one zlib stream.

The BMPs are uncompressed so that the desktop draws them without converting
them; in the page they would make most of what a visit downloads and of what
the offline copy keeps. The page's layer (sdl_files.cpp) inflates a picture
that starts with a zlib header back to the very same bytes, so every pixel
stays the desktop's. Level 9 and no time stamp: the same artwork always gives
the same data file, and so the same hashed name.

Usage: pack_pictures.py OUT_DIR PICTURE...
"""
import os
import sys
import zlib


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for path in sys.argv[2:]:
        with open(path, "rb") as f:
            data = f.read()
        if path.endswith(".bmp"):
            data = zlib.compress(data, 9)
        target = os.path.join(out, os.path.basename(path))
        with open(target + ".tmp", "wb") as f:
            f.write(data)
        os.replace(target + ".tmp", target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
