#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus of the fuzzers of the TGA band reader and of the
two passes into fuzz/corpus_tga_bands/.

Files the band reader takes: uncompressed true colour of each depth and
grey of each, in each of the four orders of rows and columns, of heights
that bands of one, seven and half the rows split unevenly, past an image ID
and an unused colour map; pictures the passes smooth differently (a few
colours in blocks, doubled width, transparency over hidden colours, 257
colours); and files it declines: run-length and colour-mapped files, one
cut short, one of width 0 and one claiming more pixels than it holds.
Deterministic: the same files on every run.
"""
import pathlib
import struct

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus_tga_bands"

TOP_ROW_FIRST, RIGHT_TO_LEFT = 0x20, 0x10
ORDERS = {"bottom_left": 0, "top_left": TOP_ROW_FIRST, "bottom_right": RIGHT_TO_LEFT,
          "top_right": TOP_ROW_FIRST | RIGHT_TO_LEFT}


def tga(image_type, width, height, depth, data, descriptor=0, image_id=b"",
        color_map=b"", map_entry_size=0, map_type=None):
    """A TGA file; `color_map` is the bytes of the entries, all
    `map_entry_size` bits wide."""
    entry_bytes = (map_entry_size + 7) // 8
    map_length = len(color_map) // entry_bytes if entry_bytes else 0
    if map_type is None:
        map_type = 1 if color_map else 0
    header = struct.pack("<BBBHHBHHHHBB", len(image_id), map_type, image_type, 0, map_length,
                         map_entry_size, 0, 0, width, height, depth, descriptor)
    return header + image_id + color_map + bytes(data)


def stored(depth, colour):
    """The stored bytes of an (r, g, b, a) colour at a given depth."""
    red, green, blue, alpha = colour
    if depth == 8:
        return bytes([red])
    if depth in (15, 16):
        value = ((alpha >> 7) << 15) | ((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3)
        return struct.pack("<H", value)
    if depth == 24:
        return bytes([blue, green, red])
    return bytes([blue, green, red, alpha])


def grey_alpha(colour):
    return bytes([colour[0], colour[3]])


def varied(index):
    """A colour of its own for each index up to 256 and past."""
    return (index * 53 % 256, index * 101 % 256, index // 256 * 64 + index % 7, 255)


def blocks(width, height, colours=4, size=3):
    """Pixel art: a few colours in blocks, top row first."""
    palette = [varied(i) for i in range(colours)]
    return [[palette[(x // size + y // size) % colours] for x in range(width)]
            for y in range(height)]


def encoded(rows, depth, descriptor, encode=None):
    """The rows (top first) stored in the order of `descriptor`."""
    encode = encode or (lambda colour: stored(depth, colour))
    ordered = rows if descriptor & TOP_ROW_FIRST else rows[::-1]
    out = bytearray()
    for row in ordered:
        for colour in (row[::-1] if descriptor & RIGHT_TO_LEFT else row):
            out += encode(colour)
    return bytes(out)


def alpha_bits(depth):
    return {16: 1, 32: 8}.get(depth, 0)


def band_reader_files():
    files = {}
    width, height = 5, 13
    rows = blocks(width, height)
    for depth in (15, 16, 24, 32):
        for name, order in ORDERS.items():
            descriptor = order | alpha_bits(depth)
            files[f"true_colour_{depth}_{name}.tga"] = tga(
                2, width, height, depth, encoded(rows, depth, descriptor), descriptor)
    for name, order in ORDERS.items():
        files[f"grey_{name}.tga"] = tga(3, width, height, 8, encoded(rows, 8, order), order)
        files[f"grey_alpha_{name}.tga"] = tga(3, width, height, 16,
                                              encoded(rows, 16, order | 8, grey_alpha), order | 8)
    files["row_1x1.tga"] = tga(2, 1, 1, 24, stored(24, varied(1)))
    files["tall_1x22.tga"] = tga(2, 1, 22, 24, encoded(blocks(1, 22), 24, 0))
    files["image_id_and_skipped_map.tga"] = tga(
        2, 3, 8, 24, encoded(blocks(3, 8), 24, 0), image_id=b"bands",
        color_map=stored(16, varied(2)) * 3, map_entry_size=16)
    files["trailing_bytes.tga"] = tga(2, 4, 9, 24, encoded(blocks(4, 9), 24, 0)) + b"TRUEVISION"
    return files


def smoothed_pictures():
    """Pictures that the passes smooth each in a way of its own."""
    files = {}
    width, height = 16, 12
    art = blocks(width, height, colours=3, size=2)
    files["art_16x12.tga"] = tga(2, width, height, 24, encoded(art, 24, 0))
    doubled = [[row[x // 2] for x in range(width)] for row in blocks(width // 2, height)]
    files["doubled_width_16x12.tga"] = tga(2, width, height, 24, encoded(doubled, 24, 0))
    stripes = [[varied((x + y) % 3) for x in range(width)] for y in range(height)]
    files["diagonal_stripes_16x12.tga"] = tga(2, width, height, 24,
                                              encoded(stripes, 24, TOP_ROW_FIRST), TOP_ROW_FIRST)
    hidden = [[(x * 40 % 256, y * 20 % 256, 7, 0) if (x + y) % 5 == 0 else colour
               for x, colour in enumerate(row)] for y, row in enumerate(art)]
    files["transparent_32.tga"] = tga(2, width, height, 32, encoded(hidden, 32, 8), 8)
    many = [[varied(y * 17 + x) for x in range(17)] for y in range(16)]
    files["colours_257_17x16.tga"] = tga(2, 17, 16, 24, encoded(many, 24, 0))
    return files


def declined_files(taken):
    files = {}
    files["declined_run_length.tga"] = tga(10, 2, 2, 24, b"\x83" + stored(24, varied(3)))
    files["declined_colour_mapped.tga"] = tga(1, 2, 2, 8, bytes([0, 1, 1, 0]),
                                              color_map=stored(24, varied(4)) * 2,
                                              map_entry_size=24)
    files["declined_cut_short.tga"] = taken["true_colour_24_bottom_left.tga"][:-1]
    files["declined_zero_width.tga"] = tga(2, 0, 5, 24, b"")
    files["declined_huge_claim.tga"] = tga(2, 65535, 65535, 24, stored(24, varied(5)) * 40)
    files["declined_depth_12.tga"] = tga(2, 2, 2, 12, bytes(8))
    return files


def main():
    CORPUS.mkdir(exist_ok=True)
    for old in CORPUS.glob("*.tga"):
        old.unlink()
    taken = band_reader_files()
    files = {**taken, **smoothed_pictures(), **declined_files(taken)}
    for name, data in files.items():
        (CORPUS / name).write_bytes(data)


if __name__ == "__main__":
    main()
