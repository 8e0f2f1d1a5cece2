// SPDX-License-Identifier: MIT
#pragma once

// PNG files put together byte by byte for the tests of the PNG readers and
// writers, and the tables of files every decoder is tried on: every kind
// that decodes, with its pixels, and damaged or hostile files, with their
// failures.

#include "png/png_codec.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace png_test_files {

using Bytes = std::vector<std::uint8_t>;
using pixsmooth::Failure;
using pixsmooth::Image;
using pixsmooth::Pixel;
using Rgba = std::array<std::uint8_t, 4>;

// Files are put together here byte by byte, independently of the library
// under test: CRC-32 and Adler-32 computed bit by bit, image data in stored
// (uncompressed) deflate blocks, so each test picture is exactly its samples.

constexpr std::uint8_t grey = 0;
constexpr std::uint8_t rgb = 2;
constexpr std::uint8_t indexed = 3;
constexpr std::uint8_t greyAlpha = 4;
constexpr std::uint8_t rgba = 6;

inline std::uint32_t crc32(const Bytes& bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
    }
    return ~crc;
}

inline void appendBigEndian32(Bytes& bytes, std::uint32_t value) {
    bytes.insert(bytes.end(), {std::uint8_t(value >> 24), std::uint8_t(value >> 16),
                               std::uint8_t(value >> 8), std::uint8_t(value)});
}

inline std::uint32_t readBigEndian32(const Bytes& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

inline Bytes chunk(const std::string& type, const Bytes& data) {
    Bytes typeAndData(type.begin(), type.end());
    typeAndData.insert(typeAndData.end(), data.begin(), data.end());
    Bytes bytes;
    appendBigEndian32(bytes, static_cast<std::uint32_t>(data.size()));
    bytes.insert(bytes.end(), typeAndData.begin(), typeAndData.end());
    appendBigEndian32(bytes, crc32(typeAndData));
    return bytes;
}

inline Bytes join(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The signature followed by `chunks`.
inline Bytes fileOf(std::initializer_list<Bytes> chunks) {
    Bytes file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Bytes& part : chunks) {
        file = join(std::move(file), part);
    }
    return file;
}

inline Bytes zlibStored(const Bytes& data) {
    Bytes stream{0x78, 0x01};
    std::size_t offset = 0;
    do {
        const std::size_t length = std::min<std::size_t>(data.size() - offset, 65535);
        const bool last = offset + length == data.size();
        stream.insert(stream.end(),
                      {std::uint8_t(last), std::uint8_t(length), std::uint8_t(length >> 8),
                       std::uint8_t(~length), std::uint8_t(~length >> 8)});
        stream.insert(stream.end(), data.begin() + offset, data.begin() + offset + length);
        offset += length;
    } while (offset < data.size());
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    appendBigEndian32(stream, b << 16 | a);
    return stream;
}

inline int channelsOf(std::uint8_t colorType) {
    return colorType == rgb ? 3 : colorType == greyAlpha ? 2 : colorType == rgba ? 4 : 1;
}

// A picture given by its samples, one per channel, row after row.
struct PngPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bitDepth = 8;
    std::uint8_t colorType = grey;
    bool interlaced = false;
    std::vector<std::uint16_t> samples;
    Bytes chunksBeforeData; // whole chunks: PLTE, tRNS, ...

    // Filter type 0 and the samples of pixels first, first + step, ... on
    // row y, packed big-endian at the bit depth.
    Bytes scanline(std::uint32_t y, std::uint32_t first, std::uint32_t step) const {
        Bytes line{0};
        const int channels = channelsOf(colorType);
        int bitsUsed = 8;
        for (std::uint32_t x = first; x < width; x += step) {
            for (int c = 0; c < channels; ++c) {
                const std::uint16_t sample = samples[(std::size_t(y) * width + x) * channels + c];
                if (bitDepth == 16) {
                    line.insert(line.end(), {std::uint8_t(sample >> 8), std::uint8_t(sample)});
                    continue;
                }
                if (bitsUsed == 8) {
                    line.push_back(0);
                    bitsUsed = 0;
                }
                bitsUsed += bitDepth;
                line.back() |= std::uint8_t(sample << (8 - bitsUsed));
            }
        }
        return line;
    }

    Bytes rawData() const {
        struct Pass {
            std::uint32_t x0, y0, dx, dy;
        };
        constexpr std::array<Pass, 7> adam7{{{0, 0, 8, 8},
                                             {4, 0, 8, 8},
                                             {0, 4, 4, 8},
                                             {2, 0, 4, 4},
                                             {0, 2, 2, 4},
                                             {1, 0, 2, 2},
                                             {0, 1, 1, 2}}};
        constexpr Pass whole{0, 0, 1, 1};
        const auto passes =
            interlaced ? std::span<const Pass>(adam7) : std::span<const Pass>(&whole, 1);
        Bytes raw;
        for (const Pass& pass : passes) {
            for (std::uint32_t y = pass.y0; y < height && pass.x0 < width; y += pass.dy) {
                raw = join(std::move(raw), scanline(y, pass.x0, pass.dx));
            }
        }
        return raw;
    }

    Bytes header() const {
        Bytes data;
        appendBigEndian32(data, width);
        appendBigEndian32(data, height);
        data.insert(data.end(), {bitDepth, colorType, 0, 0, std::uint8_t(interlaced)});
        return chunk("IHDR", data);
    }

    // The file, with the compressed image data cut into `idatChunks` chunks.
    Bytes file(std::size_t idatChunks = 1) const {
        const Bytes compressed = zlibStored(rawData());
        Bytes bytes = fileOf({header(), chunksBeforeData});
        const std::size_t part = (compressed.size() + idatChunks - 1) / idatChunks;
        for (std::size_t offset = 0; offset < compressed.size(); offset += part) {
            const auto end = compressed.begin() + std::min(compressed.size(), offset + part);
            bytes = join(std::move(bytes), chunk("IDAT", Bytes(compressed.begin() + offset, end)));
        }
        return join(std::move(bytes), chunk("IEND", {}));
    }
};

inline PngPicture picture(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth,
                          std::uint8_t colorType, std::vector<std::uint16_t> samples) {
    return {width, height, bitDepth, colorType, false, std::move(samples), {}};
}

inline PngPicture withChunks(PngPicture picture, const Bytes& chunks) {
    picture.chunksBeforeData.insert(picture.chunksBeforeData.end(), chunks.begin(), chunks.end());
    return picture;
}

inline PngPicture interlaced(PngPicture picture) {
    picture.interlaced = true;
    return picture;
}

inline Bytes palette(std::initializer_list<Rgba> colors) {
    Bytes data;
    for (const Rgba& color : colors) {
        data.insert(data.end(), color.begin(), color.begin() + 3);
    }
    return chunk("PLTE", data);
}

inline Bytes transparency(std::initializer_list<std::uint16_t> values, bool sixteenBit) {
    Bytes data;
    for (const std::uint16_t value : values) {
        if (sixteenBit) {
            data.push_back(std::uint8_t(value >> 8));
        }
        data.push_back(std::uint8_t(value));
    }
    return chunk("tRNS", data);
}

inline Bytes withCrcError(Bytes chunk) {
    chunk.back() ^= 1;
    return chunk;
}

inline std::vector<Rgba> rgbaOf(const std::vector<Pixel>& pixels) {
    std::vector<Rgba> result;
    for (const Pixel& pixel : pixels) {
        result.push_back({pixel.red, pixel.green, pixel.blue, pixel.alpha});
    }
    return result;
}

// ---------------------------------------------------------------------------
// Decoding every kind of file

struct DecodeCase {
    std::string name;
    PngPicture picture;
    std::vector<Rgba> expected;
};

inline void PrintTo(const DecodeCase& test, std::ostream* out) {
    *out << test.name;
}

// 9 x 9, so every Adam7 pass holds pixels, with a value distinct per pixel.
inline PngPicture gradient9x9(std::uint8_t colorType) {
    std::vector<std::uint16_t> samples;
    for (std::uint16_t y = 0; y < 9; ++y) {
        for (std::uint16_t x = 0; x < 9; ++x) {
            const std::array<std::uint16_t, 4> pixel{std::uint16_t(x * 20), std::uint16_t(y * 20),
                                                     std::uint16_t(x + 9 * y),
                                                     std::uint16_t(255 - x)};
            samples.insert(samples.end(), pixel.begin(), pixel.begin() + channelsOf(colorType));
        }
    }
    return picture(9, 9, 8, colorType, samples);
}

inline std::vector<Rgba> gradient9x9Pixels(bool withAlpha) {
    std::vector<Rgba> pixels;
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) {
            pixels.push_back({std::uint8_t(x * 20), std::uint8_t(y * 20), std::uint8_t(x + 9 * y),
                              std::uint8_t(withAlpha ? 255 - x : 255)});
        }
    }
    return pixels;
}

inline std::vector<Rgba> greys(std::initializer_list<int> values) {
    std::vector<Rgba> pixels;
    for (const int value : values) {
        pixels.push_back({std::uint8_t(value), std::uint8_t(value), std::uint8_t(value), 255});
    }
    return pixels;
}

const Rgba red{255, 0, 0, 255};
const Rgba green{0, 255, 0, 255};
const Rgba blue{0, 0, 255, 255};
const Rgba white{255, 255, 255, 255};

inline std::vector<DecodeCase> decodeCases() {
    const Bytes rgbPalette = palette({red, green, blue});
    return {
        // Low bit depths scale by replicating the bits: 1 -> 255, 2 -> 85, 4 -> 17.
        // Nine and five pixels cross a byte boundary.
        {"Grey1Bit", picture(9, 1, 1, grey, {1, 0, 1, 1, 0, 0, 0, 0, 1}),
         greys({255, 0, 255, 255, 0, 0, 0, 0, 255})},
        {"Grey2Bit", picture(5, 1, 2, grey, {0, 1, 2, 3, 1}), greys({0, 85, 170, 255, 85})},
        {"Grey4Bit", picture(5, 1, 4, grey, {0, 1, 7, 8, 15}), greys({0, 17, 119, 136, 255})},
        {"Grey8Bit", picture(4, 1, 8, grey, {0, 1, 128, 255}), greys({0, 1, 128, 255})},
        // 16-bit samples keep their high byte, without rounding.
        {"Grey16BitKeepsHighByte",
         picture(5, 1, 16, grey, {0xABCD, 0x00FF, 0x01FF, 0xFF00, 0xFFFF}),
         greys({0xAB, 0x00, 0x01, 0xFF, 0xFF})},
        {"GreyAlpha8Bit",
         picture(3, 1, 8, greyAlpha, {10, 0, 200, 128, 255, 255}),
         {{10, 10, 10, 0}, {200, 200, 200, 128}, white}},
        {"GreyAlpha16Bit",
         picture(2, 1, 16, greyAlpha, {0xABCD, 0x12FF, 0x00FF, 0xFFFF}),
         {{0xAB, 0xAB, 0xAB, 0x12}, {0, 0, 0, 0xFF}}},
        {"Rgb8Bit",
         picture(2, 2, 8, rgb, {1, 2, 3, 250, 251, 252, 0, 0, 0, 255, 128, 7}),
         {{1, 2, 3, 255}, {250, 251, 252, 255}, {0, 0, 0, 255}, {255, 128, 7, 255}}},
        {"Rgb16Bit",
         picture(2, 1, 16, rgb, {0x1234, 0x5678, 0x9ABC, 0x00FF, 0x80FF, 0xFF01}),
         {{0x12, 0x56, 0x9A, 255}, {0x00, 0x80, 0xFF, 255}}},
        {"Rgba8Bit",
         picture(2, 1, 8, rgba, {1, 2, 3, 4, 5, 6, 7, 0}),
         {{1, 2, 3, 4}, {5, 6, 7, 0}}},
        {"Rgba16Bit",
         picture(1, 1, 16, rgba, {0x1122, 0x3344, 0x5566, 0x77FF}),
         {{0x11, 0x33, 0x55, 0x77}}},
        {"Palette1Bit",
         withChunks(picture(9, 1, 1, indexed, {0, 1, 1, 0, 0, 0, 0, 0, 1}), palette({red, blue})),
         {red, blue, blue, red, red, red, red, red, blue}},
        {"Palette2Bit",
         withChunks(picture(5, 1, 2, indexed, {0, 1, 2, 2, 1}), rgbPalette),
         {red, green, blue, blue, green}},
        {"Palette4Bit",
         withChunks(picture(3, 1, 4, indexed, {2, 0, 1}), rgbPalette),
         {blue, red, green}},
        {"Palette8Bit",
         withChunks(picture(3, 1, 8, indexed, {1, 2, 0}), rgbPalette),
         {green, blue, red}},
        // tRNS shorter than the palette: the entries it leaves out stay opaque.
        {"PaletteWithShortTransparency",
         withChunks(picture(3, 1, 8, indexed, {0, 1, 2}),
                    join(rgbPalette, transparency({0, 128}, false))),
         {{255, 0, 0, 0}, {0, 255, 0, 128}, blue}},
        // A grey or colour key matches the sample at the file's depth, all 16
        // bits of it: 0x1234 is transparent, 0x12FF (also 0x12 in 8 bits) not.
        {"Grey2BitWithTransparentKey",
         withChunks(picture(3, 1, 2, grey, {1, 2, 1}), transparency({1}, true)),
         {{85, 85, 85, 0}, {170, 170, 170, 255}, {85, 85, 85, 0}}},
        {"Grey8BitWithTransparentKey",
         withChunks(picture(3, 1, 8, grey, {7, 8, 7}), transparency({7}, true)),
         {{7, 7, 7, 0}, {8, 8, 8, 255}, {7, 7, 7, 0}}},
        {"Grey16BitKeyMatchesAllSixteenBits",
         withChunks(picture(2, 1, 16, grey, {0x1234, 0x12FF}), transparency({0x1234}, true)),
         {{0x12, 0x12, 0x12, 0}, {0x12, 0x12, 0x12, 255}}},
        {"Rgb8BitWithTransparentKey",
         withChunks(picture(2, 1, 8, rgb, {1, 2, 3, 1, 2, 4}), transparency({1, 2, 3}, true)),
         {{1, 2, 3, 0}, {1, 2, 4, 255}}},
        {"Rgb16BitKeyMatchesAllSixteenBits",
         withChunks(picture(2, 1, 16, rgb, {0x0102, 0x0304, 0x0506, 0x0102, 0x0304, 0x05FF}),
                    transparency({0x0102, 0x0304, 0x0506}, true)),
         {{1, 3, 5, 0}, {1, 3, 5, 255}}},
        // Adam7: nine pixels a side put pixels in every pass; the 1-bit grey
        // picture packs several pixels of one pass into a byte.
        {"InterlacedRgb", interlaced(gradient9x9(rgb)), gradient9x9Pixels(false)},
        {"InterlacedRgba", interlaced(gradient9x9(rgba)), gradient9x9Pixels(true)},
        {"InterlacedGrey1Bit", interlaced(picture(10, 2, 1, grey, {1, 0, 0, 1, 1, 1, 0, 1, 0, 1,
                                                                   0, 1, 1, 0, 0, 0, 1, 1, 1, 0})),
         greys({255, 0, 0, 255, 255, 255, 0, 255, 0, 255, 0, 255, 255, 0, 0, 0, 255, 255, 255, 0})},
        // A palette shorter than its depth reaches, packed indices in every
        // pass, with transparency: indices 0 to 2 of 2 bits, red half transparent.
        {"InterlacedPalette2BitShortPalette",
         interlaced(withChunks(picture(10, 2, 2, indexed, {0, 1, 2, 2, 1, 0, 0, 1, 2, 1,
                                                           2, 2, 0, 1, 1, 0, 2, 0, 1, 2}),
                               join(rgbPalette, transparency({128}, false)))),
         {{255, 0, 0, 128},
          green,
          blue,
          blue,
          green,
          {255, 0, 0, 128},
          {255, 0, 0, 128},
          green,
          blue,
          green,
          blue,
          blue,
          {255, 0, 0, 128},
          green,
          green,
          {255, 0, 0, 128},
          blue,
          {255, 0, 0, 128},
          green,
          blue}},
        // Passes without pixels are left out of the data.
        {"InterlacedSinglePixel", interlaced(picture(1, 1, 8, grey, {42})), greys({42})},
        // Chunks the decoder has no use for are skipped.
        {"TextAndUnknownAncillaryChunks",
         withChunks(picture(1, 1, 8, grey, {9}),
                    join(chunk("tEXt", {'k', 0, 'v'}), chunk("prIv", {1, 2, 3}))),
         greys({9})},
        // As many tRNS entries as palette entries: every one has its alpha.
        {"PaletteWithTransparencyOfEveryEntry",
         withChunks(picture(3, 1, 8, indexed, {0, 1, 2}),
                    join(rgbPalette, transparency({0, 128, 7}, false))),
         {{255, 0, 0, 0}, {0, 255, 0, 128}, {0, 0, 255, 7}}},
        // An ancillary chunk whose CRC does not match is dropped, whatever it
        // holds: a tRNS chunk, also one that would be refused, and text.
        {"TransparencyWithCrcErrorIsDropped",
         withChunks(picture(2, 1, 1, indexed, {0, 1}),
                    join(palette({red, blue}), withCrcError(transparency({0, 9}, false)))),
         {red, blue}},
        {"TransparencyTooLongWithCrcErrorIsDropped",
         withChunks(picture(3, 1, 8, indexed, {0, 1, 2}),
                    join(rgbPalette, withCrcError(transparency({0, 0, 0, 0}, false)))),
         {red, green, blue}},
        // The first tRNS counts; a second one, here one that would be
        // refused, is ignored.
        {"SecondTransparencyIsIgnored",
         withChunks(picture(3, 1, 8, indexed, {0, 1, 2}),
                    join(rgbPalette,
                         join(transparency({0, 128}, false), transparency({0, 0, 0, 0}, false)))),
         {{255, 0, 0, 0}, {0, 255, 0, 128}, blue}},
        {"TextWithCrcErrorIsDropped",
         withChunks(picture(1, 1, 8, grey, {9}), withCrcError(chunk("tEXt", {'k', 0, 'v'}))),
         greys({9})},
    };
}

// ---------------------------------------------------------------------------
// Damaged and hostile files

const PngPicture smallRgb = picture(2, 2, 8, rgb, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});

// The offset of the first IDAT chunk's length field.
inline std::size_t firstIdat(const Bytes& file) {
    std::size_t at = 8;
    while (std::string(file.begin() + at + 4, file.begin() + at + 8) != "IDAT") {
        at += 12 + readBigEndian32(file, at);
    }
    return at;
}

inline Bytes withFlippedByte(Bytes file, std::size_t at) {
    file[at] ^= 0x40;
    return file;
}

// The file with its image data cut to `kept` bytes, in a chunk whose CRC is right.
inline Bytes withCutImageData(const PngPicture& picture, std::size_t kept) {
    const Bytes compressed = zlibStored(picture.rawData());
    return fileOf({picture.header(),
                   chunk("IDAT", Bytes(compressed.begin(), compressed.begin() + kept)),
                   chunk("IEND", {})});
}

// A header announcing a big picture (RGBA unless told), followed by a few
// bytes of data.
inline Bytes forgedHeader(std::uint32_t width, std::uint32_t height, std::uint8_t colorType = rgba,
                          std::size_t dataBytes = 64) {
    return fileOf({picture(width, height, 8, colorType, {}).header(),
                   chunk("IDAT", zlibStored(Bytes(dataBytes, 0))), chunk("IEND", {})});
}

// A chunk header announcing `length` bytes, where the file ends soon after.
inline Bytes withHugeChunk(const std::string& type, std::uint32_t length) {
    const Bytes file = smallRgb.file();
    Bytes forged(file.begin(), file.begin() + firstIdat(file));
    appendBigEndian32(forged, length);
    forged.insert(forged.end(), type.begin(), type.end());
    forged.insert(forged.end(), 32, 'x');
    return forged;
}

struct BadFile {
    std::string name;
    Bytes bytes;
    Failure failure;
};

inline void PrintTo(const BadFile& test, std::ostream* out) {
    *out << test.name;
}

inline std::vector<BadFile> badFiles() {
    const Bytes good = smallRgb.file();
    const std::size_t idat = firstIdat(good);
    const Bytes noPalette = picture(2, 1, 8, indexed, {0, 1}).file();
    return {
        {"Empty", {}, Failure::FormatNotSupported},
        {"NotPng", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0},
         Failure::FormatNotSupported},
        // Cut within the header: truncated, as a TGA file shorter than its
        // header is, and as inspect() says.
        {"SignatureOnly", Bytes(good.begin(), good.begin() + 8), Failure::Truncated},
        {"HeaderCut", Bytes(good.begin(), good.begin() + 20), Failure::Truncated},
        {"HeaderCrcWrong", withFlippedByte(good, 29), Failure::CorruptPicture},
        {"ImageDataCrcWrong", withFlippedByte(good, idat + 8 + readBigEndian32(good, idat)),
         Failure::CorruptPicture},
        {"ImageDataCut", withCutImageData(smallRgb, 6), Failure::CorruptPicture},
        {"FileEndsAfterImageData", Bytes(good.begin(), good.end() - 12), Failure::CorruptPicture},
        {"FileEndsInImageData", Bytes(good.begin(), good.begin() + idat + 12),
         Failure::CorruptPicture},
        {"ImageDataNotZlib", withFlippedByte(good, idat + 8), Failure::CorruptPicture},
        {"NoPalette", noPalette, Failure::CorruptPicture},
        // A critical chunk's CRC error fails the file, the palette's too.
        {"PaletteCrcWrong",
         withChunks(picture(2, 1, 1, indexed, {0, 1}), withCrcError(palette({red, blue}))).file(),
         Failure::CorruptPicture},
        {"ZeroWidth", forgedHeader(0, 5), Failure::CorruptPicture},
        {"FourBitRgb", picture(1, 1, 4, rgb, {1, 2, 3}).file(), Failure::CorruptPicture},
        {"UnknownCriticalChunk", withChunks(smallRgb, chunk("ABCD", {1})).file(),
         Failure::CorruptPicture},
        {"HugeAncillaryChunk", withHugeChunk("tEXt", 0x7FFFFFF0), Failure::CorruptPicture},
        {"HugeImageDataChunk", withHugeChunk("IDAT", 0x7FFFFFF0), Failure::CorruptPicture},
        {"ChunkLengthAboveTwoGiB", withHugeChunk("tEXt", 0x80000000), Failure::CorruptPicture},
        // Sides above the tool's limit are refused whatever the data; a
        // header within it but announcing far more than the file holds is
        // refused before the picture's 14 GB buffer is asked for.
        {"WiderThanLimit", forgedHeader(65536, 1), Failure::ModeNotSupported},
        {"HugeSides", forgedHeader(100000, 100000), Failure::ModeNotSupported},
        {"HugePictureTinyData", forgedHeader(60000, 60000), Failure::CorruptPicture},
        {"LargestPictureTinyData", forgedHeader(65535, 65535), Failure::CorruptPicture},
        // The height's limit on its own, with a width within it.
        {"TallerThanLimit", forgedHeader(1, 65536), Failure::ModeNotSupported},
        // Grey with alpha has two samples a pixel: its 800 MB of packed
        // pixels cannot come out of 500 kB, which would hold them at one
        // sample; refused as corrupt before its 1.6 GB of RGBA are asked for.
        {"GreyAlphaTooLittleData", forgedHeader(20000, 20000, greyAlpha, 500'000),
         Failure::CorruptPicture},
    };
}

} // namespace png_test_files
