#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes examples/orb.png: a small orb sprite shaded with a ramp of four
purples, on a transparent background, drawn from the character art below,
as an 8-bit RGBA PNG (the standard library's zlib only)."""

import pathlib
import struct
import zlib

ART = """
................
.....######.....
...##443322##...
..#4443332221#..
..#4433322211#..
.#443332221111#.
.#433322211111#.
.#333222111111#.
.#332221111111#.
.#322211111100#.
.#222111111000#.
..#2111111000#..
..#1111110000#..
...##111000##...
.....######.....
................
"""

COLOURS = {
    ".": (0, 0, 0, 0),
    "#": (30, 20, 50, 255),
    "0": (60, 35, 100, 255),
    "1": (105, 60, 160, 255),
    "2": (155, 105, 210, 255),
    "3": (205, 165, 240, 255),
    "4": (245, 230, 255, 255),
}


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def main():
    rows = [line for line in ART.strip("\n").split("\n")]
    width, height = len(rows[0]), len(rows)
    assert all(len(row) == width for row in rows)
    raw = b"".join(b"\0" + b"".join(bytes(COLOURS[c]) for c in row) for row in rows)
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    path = pathlib.Path(__file__).resolve().parent / "orb.png"
    path.write_bytes(png)
    print(f"Wrote {path} ({width} x {height})")


if __name__ == "__main__":
    main()
