#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the fuzzer's seed corpus into fuzz/corpus/.

Valid pictures of several sizes, palettes and descriptors, each small, so
the fuzzer starts from every shape the tool tells apart, plus one file of
each way the reader and the palette turn a file down. Deterministic: the
same files on every run.
"""
import pathlib
import random
import struct

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"


def tga(width, height, rows, image_type=2, depth=24, descriptor=0,
        image_id=b"", color_map=None):
    """A TGA file; `rows` are lists of (red, green, blue), in file order."""
    map_type, map_length, map_entry_size, map_bytes = 0, 0, 0, b""
    if color_map is not None:
        map_type = 1
        map_length, map_entry_size = color_map
        map_bytes = bytes(range(map_length * ((map_entry_size + 7) // 8)))
    header = struct.pack("<BBBHHBHHHHBB", len(image_id), map_type, image_type,
                         0, map_length, map_entry_size, 0, 0,
                         width, height, depth, descriptor)
    pixels = bytes(value for row in rows for (r, g, b) in row for value in (b, g, r))
    return header + image_id + map_bytes + pixels


def picture(width, height, color_at):
    return [[color_at(x, y) for x in range(width)] for y in range(height)]


WHITE, BLACK = (255, 255, 255), (0, 0, 0)
BLUE, RED = (20, 20, 120), (200, 40, 40)


def staircase(x, y):
    return WHITE if x <= y else BLACK


def cross(x, y):
    return RED if 2 <= x <= 3 or 2 <= y <= 3 else BLUE


def palette_256(x, y):
    index = y * 16 + x
    return (index, 255 - index, (index * 7) % 256)


def seeds():
    rng = random.Random(6)
    few = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(5)]
    sprite = picture(12, 9, lambda x, y: few[rng.randrange(len(few))])
    doubled = [[row[x // 2] for x in range(2 * len(row))] for row in sprite[:5]]
    square = picture(4, 4, lambda x, y: few[(x + 2 * y) % 3])
    return {
        # Valid pictures.
        "pixel_1x1.tga": tga(1, 1, [[RED]]),
        "row_2x1.tga": tga(2, 1, [[RED, BLUE]]),
        "column_1x3.tga": tga(1, 3, [[RED], [BLUE], [WHITE]]),
        "single_colour_3x3.tga": tga(3, 3, picture(3, 3, lambda x, y: BLUE)),
        "staircase_5x5.tga": tga(5, 5, picture(5, 5, staircase)),
        "cross_doubled_6x6.tga": tga(6, 6, picture(6, 6, cross)),
        "sprite_12x9.tga": tga(12, 9, sprite),
        "doubled_odd_width_23x5.tga": tga(23, 5, [row[:23] for row in doubled]),
        "top_row_first.tga": tga(4, 4, square, descriptor=0x20),
        "right_to_left.tga": tga(4, 4, square, descriptor=0x10),
        "top_first_right_to_left_alpha_bits.tga": tga(4, 4, square, descriptor=0x38),
        "image_id.tga": tga(4, 4, square, image_id=b"seed picture"),
        "colour_map_skipped.tga": tga(4, 4, square, color_map=(4, 15)),
        "palette_256_16x16.tga": tga(16, 16, picture(16, 16, palette_256)),
        "zero_width.tga": tga(0, 7, []),
        # One file of each way the input is turned down.
        "error_short_header.tga": tga(1, 1, [[RED]])[:5],
        "error_type_run_length.tga": tga(1, 1, [[RED]], image_type=10),
        "error_type_colour_mapped.tga": tga(1, 1, [[RED]], image_type=1),
        "error_depth_16.tga": tga(1, 1, [[RED]], depth=16),
        "error_depth_32.tga": tga(1, 1, [[RED]], depth=32),
        "error_image_id_cut.tga": tga(0, 0, [], image_id=b"cut here")[:-3],
        "error_colour_map_cut.tga": tga(0, 0, [], color_map=(3, 24))[:-1],
        "error_pixels_cut.tga": tga(4, 4, square)[:-2],
        "error_huge_claim.tga": tga(65535, 65535, [[RED]]),
        "error_257_colours.tga": tga(17, 16, picture(
            17, 16, lambda x, y: palette_256(x, y) if x < 16 else (1, 2, 3 + y))),
    }


def main():
    CORPUS.mkdir(exist_ok=True)
    for old in CORPUS.glob("*.tga"):
        old.unlink()
    for name, data in seeds().items():
        (CORPUS / name).write_bytes(data)


if __name__ == "__main__":
    main()
