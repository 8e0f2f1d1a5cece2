#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the PNG fuzzer's seed corpus into fuzz/corpus_png/.

One small picture of every colour type and bit depth, with palette and
transparency chunks, interlaced and not, plus one file of each way the
decoder turns a file down. Built with the standard library alone (zlib,
struct); deterministic: the same files on every run.
"""
import pathlib
import struct
import zlib

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus_png"
SIGNATURE = b"\x89PNG\r\n\x1a\n"
GREY, RGB, PALETTE, GREY_ALPHA, RGBA = 0, 2, 3, 4, 6
CHANNELS = {GREY: 1, RGB: 3, PALETTE: 1, GREY_ALPHA: 2, RGBA: 4}
# Adam7 passes: first column, first row, column step, row step.
PASSES = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4),
          (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def chunk(kind, data, crc=None):
    if crc is None:
        crc = zlib.crc32(kind + data)
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def packed(samples, depth):
    """The samples packed at `depth` bits, big-endian."""
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out, bits, current = bytearray(), 0, 0
    for sample in samples:
        current = (current << depth) | sample
        bits += depth
        if bits == 8:
            out.append(current)
            bits, current = 0, 0
    if bits:
        out.append(current << (8 - bits))
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def filtered(kind, line, previous, step):
    """Filter `kind` (0 to 4) applied to a row of bytes; `step` is the bytes
    per pixel, at least 1."""
    out = bytearray([kind])
    for i, value in enumerate(line):
        a = line[i - step] if i >= step else 0
        b = previous[i]
        c = previous[i - step] if i >= step else 0
        predictor = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
        out.append((value - predictor) % 256)
    return bytes(out)


def image_data(rows, depth, interlaced, filters):
    """`rows` hold each pixel as a tuple of samples; row n of each pass gets
    filter filters[n % len(filters)]."""
    step = max(1, len(rows[0][0]) * depth // 8)

    def lines(pass_rows):
        data, previous = b"", None
        for n, pixels in enumerate(pass_rows):
            line = packed([s for pixel in pixels for s in pixel], depth)
            data += filtered(filters[n % len(filters)], line, previous or bytes(len(line)), step)
            previous = line
        return data
    if not interlaced:
        return lines(rows)
    height, width = len(rows), len(rows[0])
    return b"".join(lines([rows[y][x0::dx] for y in range(y0, height, dy)])
                    for x0, y0, dx, dy in PASSES if x0 < width)


def png(rows, depth, colour_type, interlaced=False, extra=b"", after_ihdr=b"",
        level=9, cut=None, filters=(0,)):
    height, width = len(rows), len(rows[0])
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0,
                         1 if interlaced else 0)
    data = zlib.compress(image_data(rows, depth, interlaced, filters), level)
    if cut is not None:
        data = data[:cut]
    return (SIGNATURE + chunk(b"IHDR", header) + after_ihdr + extra +
            chunk(b"IDAT", data) + chunk(b"IEND", b""))


def pixels(width, height, colour_at):
    return [[colour_at(x, y) for x in range(width)] for y in range(height)]


def grey_ramp(depth):
    top = (1 << depth) - 1
    return pixels(5, 3, lambda x, y: ((x + 5 * y) * top // 14,))


def samples_of(depth, channels):
    top = (1 << depth) - 1
    return pixels(4, 3, lambda x, y: tuple((x * 37 + y * 91 + c * 53) * 257 % (top + 1)
                                           for c in range(channels)))


def forged_header(width, height):
    header = struct.pack(">IIBBBBB", width, height, 8, RGBA, 0, 0, 0)
    return (SIGNATURE + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(b"\0" * 16)) + chunk(b"IEND", b""))


def files():
    palette = bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])
    plte = chunk(b"PLTE", palette)
    indices = pixels(6, 4, lambda x, y: ((x + y) % 4,))
    yield "palette_4_colours.png", png(indices, 2, PALETTE, extra=plte)
    yield "palette_trns.png", png(indices, 8, PALETTE,
                                  extra=plte + chunk(b"tRNS", bytes([0, 128])))
    yield "palette_1bit_interlaced.png", png(pixels(9, 9, lambda x, y: ((x ^ y) & 1,)),
                                             1, PALETTE, True, chunk(b"PLTE", palette[:6]))
    for depth in (1, 2, 4, 8, 16):
        yield f"grey_{depth}bit.png", png(grey_ramp(depth), depth, GREY)
    yield "grey_8bit_trns.png", png(grey_ramp(8), 8, GREY,
                                    extra=chunk(b"tRNS", struct.pack(">H", 0)))
    yield "grey_16bit_trns.png", png(grey_ramp(16), 16, GREY,
                                     extra=chunk(b"tRNS", struct.pack(">H", 0xFFFF)))
    yield "grey_4bit_interlaced.png", png(pixels(11, 10, lambda x, y: ((x + y) % 16,)),
                                          4, GREY, True)
    for depth in (8, 16):
        yield f"grey_alpha_{depth}bit.png", png(samples_of(depth, 2), depth, GREY_ALPHA)
        yield f"rgb_{depth}bit.png", png(samples_of(depth, 3), depth, RGB)
        yield f"rgba_{depth}bit.png", png(samples_of(depth, 4), depth, RGBA)
    yield "rgb_8bit_trns.png", png(samples_of(8, 3), 8, RGB,
                                   extra=chunk(b"tRNS", struct.pack(">HHH", 0, 0x35, 0x6A)))
    yield "rgba_8bit_interlaced.png", png(samples_of(8, 4), 8, RGBA, True)
    yield "rgb_16bit_interlaced.png", png(samples_of(16, 3), 16, RGB, True)
    # Every filter type, on rows of 1, 3 and 8 bytes a pixel and of 2 bits.
    all_filters = (0, 1, 2, 3, 4)
    yield "grey_2bit_filtered.png", png(pixels(7, 5, lambda x, y: ((x * y) % 4,)), 2, GREY,
                                        filters=all_filters)
    yield "rgb_8bit_filtered.png", png(pixels(6, 5, lambda x, y: (x * 40, y * 50, x * y)),
                                       8, RGB, filters=all_filters)
    yield "rgba_16bit_filtered_interlaced.png", png(
        pixels(9, 9, lambda x, y: (x * 7000, y * 7000, x * y * 800, 65535 - x)), 16, RGBA,
        True, filters=all_filters)
    # Stored deflate blocks: mutations reach the filter bytes and samples.
    yield "rgb_8bit_stored.png", png(pixels(5, 5, lambda x, y: (x * 50, y * 50, 9)), 8, RGB,
                                     level=0, filters=all_filters)
    yield "pixel_1x1.png", png([[(7, 8, 9)]], 8, RGB)
    yield "text_chunk.png", png(samples_of(8, 3), 8, RGB,
                                after_ihdr=chunk(b"tEXt", b"Comment\0seed"))

    good = png(samples_of(8, 3), 8, RGB)
    yield "error_bad_crc.png", good[:29] + bytes([good[29] ^ 1]) + good[30:]
    yield "error_idat_cut.png", png(samples_of(8, 3), 8, RGB, cut=6)
    yield "error_file_cut.png", good[: len(good) // 2]
    yield "error_huge_sides.png", forged_header(100000, 100000)
    yield "error_huge_picture_tiny_data.png", forged_header(60000, 60000)
    yield "error_huge_chunk_length.png", (
        good[:33] + struct.pack(">I", 0x7FFFFFF0) + b"tEXt" + b"x" * 16 + good[33:])
    yield "error_no_palette.png", png(indices, 2, PALETTE)
    yield "error_bad_depth.png", png(samples_of(4, 3), 4, RGB)
    yield "error_signature_only.png", SIGNATURE


def main():
    CORPUS.mkdir(exist_ok=True)
    for old in CORPUS.glob("*.png"):
        old.unlink()
    for name, data in files():
        (CORPUS / name).write_bytes(data)


if __name__ == "__main__":
    main()
