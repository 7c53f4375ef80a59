#!/usr/bin/python3
"""Writes the program's icons: 32x32.png, 128x128.png and icon.ico (PNG images of 16 to 256 pixels)."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "examples"))
from pngwriter import balance_mark  # noqa: E402


def ico(images):
    """An .ico file holding PNG images: [(size, png bytes)]."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return out + body


def main():
    for size in (32, 128):
        with open(os.path.join(HERE, f"{size}x{size}.png"), "wb") as f:
            f.write(balance_mark(size))
    with open(os.path.join(HERE, "icon.ico"), "wb") as f:
        f.write(ico([(s, balance_mark(s)) for s in (16, 24, 32, 48, 64, 256)]))


if __name__ == "__main__":
    main()
