#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes fuzz/corpus_alpha/: every seed of corpus_tga_any behind a byte that
picks the weight preset, plus a small sprite with a transparent background
and a half-transparent outline."""

import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent


def sprite():
    width, height = 12, 10
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            inside = 2 <= x <= 8 and 2 <= y <= 7 and (x + y) % 7 != 0
            edge = inside and (x in (2, 8) or y in (2, 7))
            if edge:
                pixels += bytes([40, 30, 200, 128])
            elif inside:
                pixels += bytes([10, 220, 250, 255])
            else:
                pixels += bytes([x * 20, y * 25, 99, 0])
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 0x28)
    return header + bytes(pixels)


def main():
    target = HERE / "corpus_alpha"
    target.mkdir(exist_ok=True)
    for number, seed in enumerate(sorted((HERE / "corpus_tga_any").iterdir())):
        (target / seed.name).write_bytes(bytes([number % 5]) + seed.read_bytes())
    for preset in range(5):
        (target / f"sprite_preset{preset + 1}").write_bytes(bytes([preset]) + sprite())


if __name__ == "__main__":
    main()
