#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus of the any-kind TGA reader's fuzzer into
fuzz/corpus_tga_any/.

One small file of each kind the reader takes: colour-mapped with each entry
size, true colour with each depth, grey, each of them plain and run-length
encoded, the four origins and alpha bits on and off, plus one file of each
way a file is refused. Deterministic: the same files on every run.
"""
import pathlib
import struct

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus_tga_any"

TOP_ROW_FIRST, RIGHT_TO_LEFT = 0x20, 0x10


def tga(image_type, width, height, depth, data, descriptor=0, image_id=b"",
        color_map=None, map_first=0, map_entry_size=0, map_type=None):
    """A TGA file; `color_map` is the bytes of the entries, all
    `map_entry_size` bits wide."""
    entry_bytes = (map_entry_size + 7) // 8
    map_bytes = color_map or b""
    map_length = len(map_bytes) // entry_bytes if entry_bytes else 0
    if map_type is None:
        map_type = 1 if color_map is not None else 0
    header = struct.pack("<BBBHHBHHHHBB", len(image_id), map_type, image_type,
                         map_first, map_length, map_entry_size, 0, 0,
                         width, height, depth, descriptor)
    return header + image_id + map_bytes + bytes(data)


def stored(depth, index):
    """The stored bytes of a varied colour for a given depth."""
    red, green, blue = (index * 53) % 256, (index * 101) % 256, (index * 29) % 256
    if depth == 8:
        return bytes([index % 256])
    if depth in (15, 16):
        value = ((index % 2) << 15) | ((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3)
        return struct.pack("<H", value)
    if depth == 24:
        return bytes([blue, green, red])
    return bytes([blue, green, red, (index * 67) % 256])


def plain(depth, count, offset=0):
    return b"".join(stored(depth, offset + i) for i in range(count))


def run_length(depth, count):
    """Packets for `count` pixels: runs and raw packets of varied lengths,
    several of them crossing rows."""
    out, index, left, run = bytearray(), 0, count, True
    while left > 0:
        length = min(left, 3 + index % 5)
        if run:
            out += bytes([0x80 | (length - 1)]) + stored(depth, index)
        else:
            out += bytes([length - 1]) + plain(depth, length, index)
        index, left, run = index + length, left - length, not run
    return bytes(out)


def alpha_bits(depth):
    return {16: 1, 32: 8}.get(depth, 0)


def seeds():
    files = {}
    width, height = 5, 3
    count = width * height
    for depth in (15, 16, 24, 32):
        files[f"true_colour_{depth}.tga"] = tga(2, width, height, depth, plain(depth, count),
                                                descriptor=alpha_bits(depth))
        files[f"true_colour_rle_{depth}.tga"] = tga(10, width, height, depth,
                                                    run_length(depth, count),
                                                    descriptor=alpha_bits(depth))
        entries = plain(depth, 6)
        files[f"colour_mapped_{depth}.tga"] = tga(
            1, width, height, 8, [2 + i % 6 for i in range(count)],
            descriptor=alpha_bits(depth), color_map=entries, map_first=2, map_entry_size=depth)
        files[f"colour_mapped_rle_{depth}.tga"] = tga(
            9, width, height, 8, bytes([0x83, 3, 0x02, 2, 4, 7, 0x87, 5]),
            descriptor=alpha_bits(depth), color_map=entries, map_first=2, map_entry_size=depth)
    files["grey.tga"] = tga(3, width, height, 8, plain(8, count))
    files["grey_rle.tga"] = tga(11, width, height, 8, run_length(8, count))
    files["grey_alpha.tga"] = tga(3, width, height, 16, plain(16, count), descriptor=8)
    files["grey_alpha_rle.tga"] = tga(11, width, height, 16, run_length(16, count), descriptor=8)
    for name, descriptor in (("top_left", TOP_ROW_FIRST), ("bottom_right", RIGHT_TO_LEFT),
                             ("top_right", TOP_ROW_FIRST | RIGHT_TO_LEFT)):
        files[f"origin_{name}.tga"] = tga(2, width, height, 32, plain(32, count),
                                          descriptor=descriptor | 8)
        files[f"origin_{name}_rle.tga"] = tga(10, width, height, 24, run_length(24, count),
                                              descriptor=descriptor)
    files["alpha_bits_0_32.tga"] = tga(2, width, height, 32, plain(32, count))
    files["image_id_and_skipped_map.tga"] = tga(
        2, 2, 2, 24, plain(24, 4), image_id=b"seed", color_map=plain(16, 3), map_entry_size=16)
    files["empty.tga"] = tga(10, 0, 9, 24, b"")
    # One file of each way a file is refused.
    files["error_short_header.tga"] = files["grey.tga"][:9]
    files["error_type_0.tga"] = tga(0, 1, 1, 24, plain(24, 1))
    files["error_colour_map_type_2.tga"] = tga(2, 1, 1, 24, plain(24, 1), map_type=2)
    files["error_no_colour_map.tga"] = tga(1, 1, 1, 8, bytes(1))
    files["error_depth_12.tga"] = tga(2, 1, 1, 12, bytes(2))
    files["error_grey_24.tga"] = tga(3, 1, 1, 24, bytes(3))
    files["error_pixels_cut.tga"] = files["true_colour_24.tga"][:-1]
    files["error_colour_map_cut.tga"] = files["colour_mapped_24.tga"][:18 + 10]
    files["error_index_past_map.tga"] = tga(1, 2, 1, 8, bytes([2, 9]), color_map=plain(24, 6),
                                            map_first=2, map_entry_size=24)
    files["error_run_past_end.tga"] = tga(11, 2, 2, 8, bytes([0x82, 1, 0x81, 2]))
    files["error_rle_ends_early.tga"] = tga(11, 200, 1, 8, bytes([0, 1, 0, 2]))
    files["error_huge_claim.tga"] = tga(10, 65535, 65535, 24, run_length(24, 40))
    return files


def main():
    CORPUS.mkdir(exist_ok=True)
    for old in CORPUS.glob("*.tga"):
        old.unlink()
    for name, data in seeds().items():
        (CORPUS / name).write_bytes(data)


if __name__ == "__main__":
    main()
