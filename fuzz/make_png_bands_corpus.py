#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus of the PNG band reader's and writer's fuzzer into
fuzz/corpus_png_bands/.

Pictures taller than a band of seven rows, of heights that such bands do
not divide, with their image data split over several chunks at odd places;
and files that fail part of the way down, where a band reader must stop as
the whole decoder does: an index past a short palette in a middle row, the
image data cut short, a broken checksum at the data's end, a chunk's CRC
broken between two chunks of image data, no IEND. Built with the PNG corpus
script's helpers (standard library alone); deterministic: the same files on
every run.
"""
import pathlib
import struct
import zlib

from make_png_corpus import (GREY, PALETTE, RGB, RGBA, SIGNATURE, chunk, image_data, pixels)

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus_png_bands"
ALL_FILTERS = (0, 1, 2, 3, 4)


def png(rows, depth, colour_type, interlaced=False, before=b"", after=b"", pieces=1,
        data=None, end=True):
    """A PNG file whose compressed image data is split into `pieces` IDAT
    chunks of unequal lengths; `data` stands in for the compressed data."""
    height, width = len(rows), len(rows[0])
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0,
                         1 if interlaced else 0)
    if data is None:
        data = zlib.compress(image_data(rows, depth, interlaced, ALL_FILTERS), 9)
    cuts = [0] + sorted({len(data) * i * i // (pieces * pieces) for i in range(1, pieces)}) + \
        [len(data)]
    idats = b"".join(chunk(b"IDAT", data[a:b]) for a, b in zip(cuts, cuts[1:]))
    return (SIGNATURE + chunk(b"IHDR", header) + before + idats + after +
            (chunk(b"IEND", b"") if end else b""))


def rgb_rows(width, height):
    return pixels(width, height, lambda x, y: ((x * 31 + y * 7) % 256, y * 11 % 256,
                                               (x ^ y) * 17 % 256))


def palette_chunk(entries):
    return chunk(b"PLTE", b"".join(bytes((i * 50 % 256, i * 90 % 256, i * 130 % 256))
                                   for i in range(entries)))


def files():
    yield "rgb_9x23_split.png", png(rgb_rows(9, 23), 8, RGB, pieces=5)
    yield "rgba_16bit_5x15.png", png(pixels(5, 15, lambda x, y: (x * 9000, y * 4000,
                                                                 x * y * 700, 65535 - y * 99)),
                                     16, RGBA, pieces=3)
    yield "grey_1bit_13x20.png", png(pixels(13, 20, lambda x, y: ((x * y + x) % 2,)), 1, GREY)
    yield "grey_4bit_interlaced_10x17.png", png(pixels(10, 17, lambda x, y: ((x + 3 * y) % 16,)),
                                                4, GREY, True, pieces=2)
    indices = pixels(7, 16, lambda x, y: ((x + y) % 6,))
    yield "palette_8bit_7x16.png", png(indices, 8, PALETTE, before=palette_chunk(6) +
                                       chunk(b"tRNS", bytes([0, 77, 200])), pieces=4)
    yield "palette_2bit_11x9_trailing_text.png", png(
        pixels(11, 9, lambda x, y: ((x * 3 + y) % 4,)), 2, PALETTE, before=palette_chunk(4),
        after=chunk(b"tEXt", b"Comment\0after the rows"))

    # Part of the way down, the file stops being whole.
    past = [row[:] for row in indices]
    past[9][3] = (6,)
    yield "error_index_past_palette_row_9.png", png(past, 8, PALETTE, before=palette_chunk(6))
    short = pixels(9, 12, lambda x, y: ((x + y) % 3 + (12 if y == 10 else 0),))
    yield "error_4bit_index_past_palette_row_10.png", png(short, 4, PALETTE,
                                                          before=palette_chunk(3))
    data = zlib.compress(image_data(rgb_rows(6, 20), 8, False, ALL_FILTERS), 9)
    yield "error_data_cut_halfway.png", png(rgb_rows(6, 20), 8, RGB, data=data[:len(data) // 2])
    yield "error_checksum.png", png(rgb_rows(6, 20), 8, RGB,
                                    data=data[:-1] + bytes([data[-1] ^ 0x40]))
    good = png(rgb_rows(6, 20), 8, RGB, pieces=3)
    second_idat = good.index(b"IDAT", good.index(b"IDAT") + 4)
    yield "error_crc_second_idat.png", good[:second_idat + 6] + \
        bytes([good[second_idat + 6] ^ 1]) + good[second_idat + 7:]
    yield "plte_after_rows.png", png(rgb_rows(4, 9), 8, RGB,
                                                     after=chunk(b"PLTE", bytes(6)))
    yield "error_no_iend.png", png(rgb_rows(4, 9), 8, RGB, end=False)
    yield "data_after_iend.png", png(rgb_rows(4, 9), 8, RGB) + b"trailing"


def main():
    CORPUS.mkdir(exist_ok=True)
    for old in CORPUS.glob("*.png"):
        old.unlink()
    for name, data in files():
        (CORPUS / name).write_bytes(data)


if __name__ == "__main__":
    main()
