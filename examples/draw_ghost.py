#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes examples/ghost.png: a small ghost sprite on a transparent
background, drawn from the character art below, as an 8-bit RGBA PNG (the
standard library's zlib only)."""

import pathlib
import struct
import zlib

ART = """
................
......####......
....##wwww##....
...#wwwwwwww#...
..#wwwwwwwwww#..
..#ww..ww..ww#..
.#www.bww.bwww#.
.#wwwwwwwwwwww#.
.#wwwwwwwwwwww#.
.#wwwwppwwwwww#.
.#wwwwwwwwwwww#.
.#wwwwwwwwwwww#.
.#ww#www##www#..
.#w#.#w#..#w#...
..#...#....#....
................
"""

COLOURS = {
    ".": (0, 0, 0, 0),
    "#": (40, 30, 90, 255),
    "w": (235, 240, 255, 255),
    "b": (20, 20, 60, 255),
    "p": (240, 120, 160, 255),
}


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def main():
    rows = [line for line in ART.strip("\n").split("\n")]
    width, height = len(rows[0]), len(rows)
    raw = b"".join(b"\0" + b"".join(bytes(COLOURS[c]) for c in row) for row in rows)
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    path = pathlib.Path(__file__).resolve().parent / "ghost.png"
    path.write_bytes(png)
    print(f"Wrote {path} ({width} x {height})")


if __name__ == "__main__":
    main()
