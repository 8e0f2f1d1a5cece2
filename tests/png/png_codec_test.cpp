// SPDX-License-Identifier: MIT
#include "png/png_codec.hpp"
#include "test_support.hpp"

#include <array>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace pixsmooth::detail;

namespace {

using testing_support::addressSanitizerBuild;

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

std::uint32_t crc32(const Bytes& bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
    }
    return ~crc;
}

void appendBigEndian32(Bytes& bytes, std::uint32_t value) {
    bytes.insert(bytes.end(), {std::uint8_t(value >> 24), std::uint8_t(value >> 16),
                               std::uint8_t(value >> 8), std::uint8_t(value)});
}

std::uint32_t readBigEndian32(const Bytes& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

Bytes chunk(const std::string& type, const Bytes& data) {
    Bytes typeAndData(type.begin(), type.end());
    typeAndData.insert(typeAndData.end(), data.begin(), data.end());
    Bytes bytes;
    appendBigEndian32(bytes, static_cast<std::uint32_t>(data.size()));
    bytes.insert(bytes.end(), typeAndData.begin(), typeAndData.end());
    appendBigEndian32(bytes, crc32(typeAndData));
    return bytes;
}

Bytes join(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The signature followed by `chunks`.
Bytes fileOf(std::initializer_list<Bytes> chunks) {
    Bytes file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Bytes& part : chunks) {
        file = join(std::move(file), part);
    }
    return file;
}

Bytes zlibStored(const Bytes& data) {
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

int channelsOf(std::uint8_t colorType) {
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

PngPicture picture(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth,
                   std::uint8_t colorType, std::vector<std::uint16_t> samples) {
    return {width, height, bitDepth, colorType, false, std::move(samples), {}};
}

PngPicture withChunks(PngPicture picture, const Bytes& chunks) {
    picture.chunksBeforeData.insert(picture.chunksBeforeData.end(), chunks.begin(), chunks.end());
    return picture;
}

PngPicture interlaced(PngPicture picture) {
    picture.interlaced = true;
    return picture;
}

Bytes palette(std::initializer_list<Rgba> colors) {
    Bytes data;
    for (const Rgba& color : colors) {
        data.insert(data.end(), color.begin(), color.begin() + 3);
    }
    return chunk("PLTE", data);
}

Bytes transparency(std::initializer_list<std::uint16_t> values, bool sixteenBit) {
    Bytes data;
    for (const std::uint16_t value : values) {
        if (sixteenBit) {
            data.push_back(std::uint8_t(value >> 8));
        }
        data.push_back(std::uint8_t(value));
    }
    return chunk("tRNS", data);
}

Bytes withCrcError(Bytes chunk) {
    chunk.back() ^= 1;
    return chunk;
}

std::vector<Rgba> rgbaOf(const std::vector<Pixel>& pixels) {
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

void PrintTo(const DecodeCase& test, std::ostream* out) {
    *out << test.name;
}

// 9 x 9, so every Adam7 pass holds pixels, with a value distinct per pixel.
PngPicture gradient9x9(std::uint8_t colorType) {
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

std::vector<Rgba> gradient9x9Pixels(bool withAlpha) {
    std::vector<Rgba> pixels;
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) {
            pixels.push_back({std::uint8_t(x * 20), std::uint8_t(y * 20), std::uint8_t(x + 9 * y),
                              std::uint8_t(withAlpha ? 255 - x : 255)});
        }
    }
    return pixels;
}

std::vector<Rgba> greys(std::initializer_list<int> values) {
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

std::vector<DecodeCase> decodeCases() {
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

class DecodePng : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodePng, GivesTheSamplesAsRgbaTopRowFirst) {
    const DecodeCase& test = GetParam();
    const auto result = png::decodePng(test.picture.file());
    ASSERT_TRUE(result.ok()) << result.detail;
    EXPECT_EQ(result.value.width, int(test.picture.width));
    EXPECT_EQ(result.value.height, int(test.picture.height));
    EXPECT_EQ(rgbaOf(result.value.pixels), test.expected);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, DecodePng, testing::ValuesIn(decodeCases()),
                         [](const auto& info) { return info.param.name; });

TEST(DecodePngData, SplitOverSeveralIdatChunks) {
    const PngPicture picture = gradient9x9(rgb);
    const auto result = png::decodePng(picture.file(7));
    ASSERT_TRUE(result.ok()) << result.detail;
    EXPECT_EQ(rgbaOf(result.value.pixels), gradient9x9Pixels(false));
}

TEST(PngSignature, IsTheFirstEightBytes) {
    const Bytes file = gradient9x9(rgb).file();
    EXPECT_TRUE(png::hasPngSignature(file));
    EXPECT_TRUE(png::hasPngSignature(Bytes(file.begin(), file.begin() + 8)));
    EXPECT_FALSE(png::hasPngSignature(Bytes(file.begin(), file.begin() + 7)));
    EXPECT_FALSE(png::hasPngSignature({}));
    Bytes changed = file;
    changed[4] = '\n';
    EXPECT_FALSE(png::hasPngSignature(changed));
    // Every byte counts, the last one too.
    Bytes lastChanged = file;
    lastChanged[7] = 0;
    EXPECT_FALSE(png::hasPngSignature(lastChanged));
}

// ---------------------------------------------------------------------------
// Damaged and hostile files

const PngPicture smallRgb = picture(2, 2, 8, rgb, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});

// The offset of the first IDAT chunk's length field.
std::size_t firstIdat(const Bytes& file) {
    std::size_t at = 8;
    while (std::string(file.begin() + at + 4, file.begin() + at + 8) != "IDAT") {
        at += 12 + readBigEndian32(file, at);
    }
    return at;
}

Bytes withFlippedByte(Bytes file, std::size_t at) {
    file[at] ^= 0x40;
    return file;
}

// The file with its image data cut to `kept` bytes, in a chunk whose CRC is right.
Bytes withCutImageData(const PngPicture& picture, std::size_t kept) {
    const Bytes compressed = zlibStored(picture.rawData());
    return fileOf({picture.header(),
                   chunk("IDAT", Bytes(compressed.begin(), compressed.begin() + kept)),
                   chunk("IEND", {})});
}

// A header announcing a big picture (RGBA unless told), followed by a few
// bytes of data.
Bytes forgedHeader(std::uint32_t width, std::uint32_t height, std::uint8_t colorType = rgba,
                   std::size_t dataBytes = 64) {
    return fileOf({picture(width, height, 8, colorType, {}).header(),
                   chunk("IDAT", zlibStored(Bytes(dataBytes, 0))), chunk("IEND", {})});
}

// A chunk header announcing `length` bytes, where the file ends soon after.
Bytes withHugeChunk(const std::string& type, std::uint32_t length) {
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

void PrintTo(const BadFile& test, std::ostream* out) {
    *out << test.name;
}

std::vector<BadFile> badFiles() {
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

class DecodeBadPng : public testing::TestWithParam<BadFile> {};

TEST_P(DecodeBadPng, FailsWithTheReason) {
    const auto result = png::decodePng(GetParam().bytes);
    EXPECT_EQ(result.failure, GetParam().failure) << result.detail;
    EXPECT_EQ(result.cause.format, "PNG") << result.detail;
    EXPECT_FALSE(result.detail.empty());
    EXPECT_TRUE(result.value.pixels.empty());
}

// A palette picture without its palette is told as such, not as the state
// that reading the missing palette leaves the decoder in.
TEST(DecodePngPalette, MissingPaletteIsNamed) {
    const auto result = png::decodePng(picture(2, 1, 8, indexed, {0, 1}).file());
    EXPECT_EQ(result.failure, Failure::CorruptPicture);
    EXPECT_EQ(result.detail, "PNG: missing PLTE for indexed image");
}

// An index past the palette's last colour is refused, as the TGA reader
// refuses one past the colour map, with the first such index.
TEST(DecodePngPalette, IndexPastThePaletteIsRefused) {
    const Bytes rgbPalette = palette({red, green, blue});
    const std::vector<std::pair<PngPicture, std::string>> cases = {
        {withChunks(picture(3, 1, 8, indexed, {0, 3, 1}), rgbPalette), "3"},
        {withChunks(picture(4, 1, 4, indexed, {2, 12, 15, 3}), rgbPalette), "12"},
        {withChunks(picture(9, 1, 1, indexed, {0, 0, 0, 0, 0, 0, 0, 0, 1}), palette({red})), "1"},
        {interlaced(withChunks(picture(10, 2, 2, indexed, {0, 1, 2, 2, 1, 0, 0, 1, 2, 1,
                                                           2, 2, 0, 3, 1, 0, 2, 0, 1, 2}),
                               rgbPalette)),
         "3"},
    };
    for (const auto& [broken, index] : cases) {
        const auto result = png::decodePng(broken.file());
        EXPECT_EQ(result.failure, Failure::CorruptPicture);
        EXPECT_EQ(result.detail, "PNG: colour index " + index + " past the colour map");
        EXPECT_TRUE(result.value.pixels.empty());
    }
}

// Decodes in a child process whose address space is limited, which exits
// with the failure's number.
[[noreturn]] void decodeUnderMemoryLimit(const Bytes& file,
                                         std::uint64_t pictureLimit = defaultMemoryLimit) {
    constexpr rlim_t limit = rlim_t{1} << 30;
    const rlimit addressSpace{limit, limit};
    setrlimit(RLIMIT_AS, &addressSpace);
    std::_Exit(static_cast<int>(png::decodePng(file, pictureLimit).failure));
}

TEST_P(DecodeBadPng, FailsTheSameWithinAGibibyte) {
    if (addressSanitizerBuild) {
        GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(decodeUnderMemoryLimit(GetParam().bytes),
                testing::ExitedWithCode(static_cast<int>(GetParam().failure)), "");
}

INSTANTIATE_TEST_SUITE_P(Files, DecodeBadPng, testing::ValuesIn(badFiles()),
                         [](const auto& info) { return info.param.name; });

// A 1-bit picture of 65535 x 16384 pixels fits in 128 MiB of image data,
// which a file of 130 kB could hold; its RGBA pixels need 4 GiB, which the
// memory limit refuses from the header. With the limit raised past it, the
// allocation fails in a gibibyte of address space.
TEST(DecodeBigPng, AboveTheMemoryLimitIsRefusedAndAboveMemoryRunsOut) {
    const Bytes file = fileOf({picture(65535, 16384, 1, grey, {}).header(),
                               chunk("IDAT", Bytes(std::size_t{1} << 17, 0)), chunk("IEND", {})});
    const auto refused = png::decodePng(file);
    EXPECT_EQ(refused.failure, Failure::PictureTooLarge);
    EXPECT_EQ(refused.detail,
              "65535 x 16384 pixels take 4 GiB decoded, above the memory limit of 1 GiB");
    if (addressSanitizerBuild) {
        GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(decodeUnderMemoryLimit(file, std::uint64_t{8} << 30),
                testing::ExitedWithCode(static_cast<int>(Failure::NotEnoughMemory)), "");
}

// ---------------------------------------------------------------------------
// The end of the file, and transparency the standard calls an error

// The signature, IHDR (25 bytes), one IDAT of 12 + 25 bytes and IEND (12):
// what follows IEND is not the picture's, and before it the extent reaches
// past what is held, to the next chunk's header.
TEST(PngExtent, EndsAtIend) {
    const Bytes file = smallRgb.file();
    ASSERT_EQ(file.size(), 82u);
    EXPECT_EQ(png::fileExtent(file), 82u);
    EXPECT_EQ(png::fileExtent(join(file, Bytes(100, 0xAB))), 82u);
    EXPECT_EQ(png::fileExtent(join(file, chunk("IDAT", Bytes(40, 0)))), 82u);
    EXPECT_EQ(png::fileExtent(Bytes(file.begin(), file.end() - 12)), 70u + 8u);
}

// Nothing after IEND is read: bytes and chunks there change nothing, and
// image data there is missing from the picture.
TEST(DecodePngEnd, NothingAfterIendIsRead) {
    const Bytes good = smallRgb.file();
    const Bytes compressed = zlibStored(smallRgb.rawData());
    // The first row (filter byte and 6 samples) after the zlib and block
    // headers; the second row and the checksum after IEND.
    const std::size_t firstRowEnd = 2 + 5 + 7;
    const auto rowEnd = compressed.begin() + firstRowEnd;
    const Bytes splitByIend = fileOf(
        {smallRgb.header(), chunk("IDAT", Bytes(compressed.begin(), rowEnd)), chunk("IEND", {}),
         chunk("IDAT", Bytes(rowEnd, compressed.end())), chunk("IEND", {})});
    const std::vector<Rgba> pixels = {
        {1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}, {10, 11, 12, 255}};
    for (const Bytes& file : {join(good, Bytes(50, 0xAB)),
                              join(good, join(chunk("IDAT", compressed), chunk("IEND", {})))}) {
        const auto result = png::decodePng(file);
        ASSERT_TRUE(result.ok()) << result.detail;
        EXPECT_EQ(rgbaOf(result.value.pixels), pixels);
    }
    const auto split = png::decodePng(splitByIend);
    EXPECT_EQ(split.failure, Failure::CorruptPicture);
    EXPECT_EQ(split.detail, "PNG: IDAT stream too short");
    // 20000 x 20000 1-bit pixels need 50 MB packed, at least 48450 bytes of
    // image data: 60000 bytes after IEND do not count as such.
    const Bytes forged = join(fileOf({picture(20000, 20000, 1, grey, {}).header(),
                                      chunk("IDAT", zlibStored(Bytes(64, 0))), chunk("IEND", {})}),
                              Bytes(60000, 0));
    const auto tooLittle = png::decodePng(forged);
    EXPECT_EQ(tooLittle.failure, Failure::CorruptPicture);
    EXPECT_EQ(tooLittle.detail, "PNG: IDAT stream too short");
}

// Refused rather than dropped: the picture would come out opaque where it
// is transparent.
TEST(DecodePngTransparency, AChunkTheStandardForbidsIsRefused) {
    const Bytes rgbPalette = palette({red, green, blue});
    const std::vector<std::pair<std::string, PngPicture>> longer = {
        {"four entries for three colours",
         withChunks(picture(3, 1, 8, indexed, {0, 1, 2}),
                    join(rgbPalette, transparency({0, 0, 0, 0}, false)))},
        {"three entries for two colours, of a full 1-bit palette",
         withChunks(picture(2, 1, 1, indexed, {0, 1}),
                    join(palette({red, blue}), transparency({0, 0, 0}, false)))},
    };
    const std::vector<std::pair<std::string, PngPicture>> invalid = {
        {"grey, one byte", withChunks(picture(2, 1, 8, grey, {7, 8}), chunk("tRNS", {7}))},
        {"grey, three bytes", withChunks(picture(2, 1, 8, grey, {7, 8}), chunk("tRNS", {0, 7, 0}))},
        {"RGB, one sample", withChunks(picture(1, 1, 8, rgb, {1, 2, 3}), transparency({1}, true))},
        {"RGB, four samples",
         withChunks(picture(1, 1, 8, rgb, {1, 2, 3}), transparency({1, 2, 3, 4}, true))},
        {"grey and alpha",
         withChunks(picture(1, 1, 8, greyAlpha, {1, 2}), transparency({1}, true))},
        {"RGBA", withChunks(picture(1, 1, 8, rgba, {1, 2, 3, 4}), transparency({1, 2, 3}, true))},
        {"RGBA, empty", withChunks(picture(1, 1, 8, rgba, {1, 2, 3, 4}), chunk("tRNS", {}))},
        {"grey and alpha, empty",
         withChunks(picture(1, 1, 8, greyAlpha, {1, 2}), chunk("tRNS", {}))},
    };
    for (const auto& [cases, detail] : {std::pair{&longer, "PNG: tRNS longer than the palette"},
                                        std::pair{&invalid, "PNG: invalid tRNS"}}) {
        for (const auto& [name, broken] : *cases) {
            const auto result = png::decodePng(broken.file());
            EXPECT_EQ(result.failure, Failure::CorruptPicture) << name;
            EXPECT_EQ(result.detail, detail) << name;
            EXPECT_TRUE(result.value.pixels.empty()) << name;
        }
    }
}

// ---------------------------------------------------------------------------
// Encoding

Image imageOf(int width, int height, std::vector<Pixel> pixels) {
    return {width, height, std::move(pixels)};
}

// Every pixel different, with neighbours that differ in every channel, so
// the encoder's filters have something to work on.
Image patterned(int width, int height, std::uint8_t alpha) {
    Image image{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.pixels.emplace_back(std::uint8_t(x * 7 + y), std::uint8_t(y * 13 ^ x),
                                      std::uint8_t((x * y) >> 2), alpha);
        }
    }
    return image;
}

struct Chunk {
    std::string type;
    Bytes data;
};

// The file's chunks, each checked for a correct CRC.
std::vector<Chunk> chunksOf(const Bytes& file) {
    std::vector<Chunk> chunks;
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
        const std::uint32_t length = readBigEndian32(file, at);
        const Bytes typeAndData(file.begin() + at + 4, file.begin() + at + 8 + length);
        EXPECT_EQ(readBigEndian32(file, at + 8 + length), crc32(typeAndData));
        chunks.push_back({std::string(typeAndData.begin(), typeAndData.begin() + 4),
                          Bytes(typeAndData.begin() + 4, typeAndData.end())});
        at += 12 + length;
    }
    EXPECT_EQ(at, file.size());
    return chunks;
}

struct EncodedHeader {
    std::uint32_t width;
    std::uint32_t height;
    int bitDepth;
    int colorType;
    int interlace;
    bool operator==(const EncodedHeader&) const = default;
};

void PrintTo(const EncodedHeader& header, std::ostream* out) {
    *out << header.width << " x " << header.height << ", depth " << header.bitDepth
         << ", colour type " << header.colorType << ", interlace " << header.interlace;
}

// Signature, IHDR first, IDAT chunks, IEND last.
EncodedHeader headerOfValidFile(const Bytes& file) {
    EXPECT_TRUE(png::hasPngSignature(file));
    const auto chunks = chunksOf(file);
    EXPECT_GE(chunks.size(), 3u);
    if (chunks.size() < 3 || chunks.front().type != "IHDR" || chunks.front().data.size() != 13) {
        ADD_FAILURE() << "no IHDR chunk first";
        return {};
    }
    EXPECT_EQ(chunks.back().type, "IEND");
    for (std::size_t i = 1; i + 1 < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].type, "IDAT");
    }
    const Bytes& data = chunks.front().data;
    return {readBigEndian32(data, 0), readBigEndian32(data, 4), data[8], data[9], data[12]};
}

struct RoundTrip {
    std::string name;
    Image image;
    int colorType;
};

void PrintTo(const RoundTrip& test, std::ostream* out) {
    *out << test.name;
}

Image withPixel(Image image, std::size_t at, Pixel pixel) {
    image.pixels[at] = pixel;
    return image;
}

std::vector<RoundTrip> roundTrips() {
    return {
        {"OpaqueIsRgb", patterned(67, 31, 255), rgb},
        {"OnePixelBelowOpaqueIsRgba", withPixel(patterned(67, 31, 255), 2076, {1, 2, 3, 254}),
         rgba},
        // Fully transparent pixels keep their colour.
        {"TransparentKeepsColours", patterned(40, 9, 0), rgba},
        {"SinglePixel", imageOf(1, 1, {{9, 8, 7, 255}}), rgb},
        {"SingleColumn", imageOf(1, 3, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}), rgba},
        {"LargestWidth", patterned(65535, 2, 255), rgb},
    };
}

class EncodePng : public testing::TestWithParam<RoundTrip> {};

TEST_P(EncodePng, WritesA8BitFileThatDecodesToThePixels) {
    const RoundTrip& test = GetParam();
    const auto encoded = png::encodePng(test.image, {.truecolor = true});
    ASSERT_TRUE(encoded.ok()) << encoded.detail;
    const EncodedHeader expected{std::uint32_t(test.image.width), std::uint32_t(test.image.height),
                                 8, test.colorType, 0};
    EXPECT_EQ(headerOfValidFile(encoded.value), expected);
    const auto decoded = png::decodePng(encoded.value);
    ASSERT_TRUE(decoded.ok()) << decoded.detail;
    EXPECT_EQ(decoded.value.width, test.image.width);
    EXPECT_EQ(decoded.value.height, test.image.height);
    EXPECT_TRUE(decoded.value.pixels == test.image.pixels);
}

INSTANTIATE_TEST_SUITE_P(Pictures, EncodePng, testing::ValuesIn(roundTrips()),
                         [](const auto& info) { return info.param.name; });

TEST(EncodePngSettings, EveryMeasuredChoiceRoundTrips) {
    const Image image = patterned(33, 17, 200);
    const std::vector<png::EncodeSettings> choices{
        png::defaultEncodeSettings(),
        {1, 3 /* Z_RLE */, 8 /* no filter */},
        {9, 0 /* Z_DEFAULT_STRATEGY */, 8 + 16 + 32 + 64 + 128 /* all filters */}};
    for (const auto& settings : choices) {
        const auto encoded = png::encodePng(image, settings);
        ASSERT_TRUE(encoded.ok()) << encoded.detail;
        const auto decoded = png::decodePng(encoded.value);
        ASSERT_TRUE(decoded.ok()) << decoded.detail;
        EXPECT_TRUE(decoded.value.pixels == image.pixels) << settings.compressionLevel;
    }
}

TEST(EncodePngArguments, PicturesPngCannotHoldAreRefused) {
    const std::vector<Image> refused{
        imageOf(0, 0, {}),
        imageOf(0, 3, {}),
        imageOf(3, 0, {}),
        imageOf(2, 2, {{1, 2, 3, 255}}),
        imageOf(-1, -1, {{1, 2, 3, 255}}),
        imageOf(65536, 1, std::vector<Pixel>(65536, {0, 0, 0, 255})),
    };
    for (const Image& image : refused) {
        const auto result = png::encodePng(image);
        EXPECT_EQ(result.failure, Failure::InvalidArgument) << image.width << " x " << image.height;
        EXPECT_FALSE(result.detail.empty());
        EXPECT_TRUE(result.value.empty());
    }
}

// ---------------------------------------------------------------------------
// Indexed files: the palette kept on reading, and written again

// An indexed file's palette comes back whole: entries no pixel uses, its
// order, the alpha of tRNS for the entries it covers and opaque past them.
TEST(DecodePngPalette, KeepsEveryEntryInItsOrder) {
    const Bytes file =
        withChunks(picture(3, 1, 2, indexed, {2, 0, 2}),
                   join(palette({{9, 8, 7, 0}, {1, 1, 1, 0}, {200, 100, 50, 0}, {4, 5, 6, 0}}),
                        transparency({0, 128}, false)))
            .file();
    const auto decoded = png::decodePng(file);
    ASSERT_TRUE(decoded.ok()) << decoded.detail;
    const std::vector<Pixel> expected = {Pixel(9, 8, 7, 0), Pixel(1, 1, 1, 128),
                                         Pixel(200, 100, 50), Pixel(4, 5, 6)};
    EXPECT_EQ(decoded.value.palette, expected);
    EXPECT_EQ(decoded.value.pixels,
              (std::vector<Pixel>{Pixel(200, 100, 50), Pixel(9, 8, 7, 0), Pixel(200, 100, 50)}));
    // A palette of fewer entries than the depth reaches takes another path.
    const Bytes short8 =
        withChunks(picture(2, 1, 8, indexed, {1, 0}), palette({{1, 2, 3, 0}, {4, 5, 6, 0}})).file();
    EXPECT_EQ(png::decodePng(short8).value.palette,
              (std::vector<Pixel>{Pixel(1, 2, 3), Pixel(4, 5, 6)}));
}

TEST(DecodePngPalette, OtherKindsHaveNone) {
    EXPECT_TRUE(png::decodePng(gradient9x9(rgba).file()).value.palette.empty());
    EXPECT_TRUE(png::decodePng(picture(2, 1, 8, grey, {0, 255}).file()).value.palette.empty());
}

struct IndexedFile {
    EncodedHeader header;
    std::vector<Pixel> plte; // opaque, in the file's order
    std::optional<Bytes> trns;
};

IndexedFile indexedFileOf(const Bytes& file) {
    IndexedFile result{};
    const auto chunks = chunksOf(file);
    if (chunks.empty() || chunks.front().type != "IHDR") {
        ADD_FAILURE() << "no IHDR chunk first";
        return result;
    }
    const Bytes& ihdr = chunks.front().data;
    result.header = {readBigEndian32(ihdr, 0), readBigEndian32(ihdr, 4), ihdr[8], ihdr[9],
                     ihdr[12]};
    for (const Chunk& chunk : chunks) {
        if (chunk.type == "PLTE") {
            for (std::size_t i = 0; i + 2 < chunk.data.size(); i += 3) {
                result.plte.emplace_back(chunk.data[i], chunk.data[i + 1], chunk.data[i + 2]);
            }
        } else if (chunk.type == "tRNS") {
            result.trns = chunk.data;
        }
    }
    return result;
}

// `count` opaque colours, one after the other, again and again.
Image colorRamp(int width, int count) {
    Image image{width, 1, {}};
    for (int x = 0; x < width; ++x) {
        const int i = x % count;
        image.pixels.emplace_back(std::uint8_t(i), std::uint8_t(3 * i), std::uint8_t(77 + i / 256));
    }
    return image;
}

std::vector<Pixel> opaque(std::vector<Pixel> colors) {
    for (Pixel& color : colors) {
        color.alpha = 255;
    }
    return colors;
}

struct IndexedCase {
    std::string name;
    Image image;
    std::vector<Pixel> paletteOrder;
    int bitDepth;
    std::vector<Pixel> palette; // with alpha
    std::optional<Bytes> trns;  // none: no tRNS chunk
};

void PrintTo(const IndexedCase& test, std::ostream* out) {
    *out << test.name;
}

const Pixel redPixel(255, 0, 0);
const Pixel greenPixel(0, 255, 0);
const Pixel bluePixel(0, 0, 255);
const Pixel clear(10, 20, 30, 0);
const Pixel faint(1, 2, 3, 99);

std::vector<IndexedCase> indexedCases() {
    return {
        // First appearance: rows top first, left to right, not the colours' values.
        {"FirstAppearance",
         imageOf(3, 2,
                 {{0, 0, 255, 255},
                  {255, 0, 0, 255},
                  {0, 0, 255, 255},
                  {0, 255, 0, 255},
                  {255, 0, 0, 255},
                  {0, 255, 0, 255}}),
         {},
         2,
         {bluePixel, redPixel, greenPixel},
         std::nullopt},
        // The given order first, an entry no pixel uses and a duplicate kept
        // in their places, then the new colour; pixels take a colour's first entry.
        {"GivenOrderThenNewColours",
         imageOf(3, 1, {{0, 0, 255, 255}, {10, 20, 30, 0}, {255, 0, 0, 255}}),
         {redPixel, Pixel(7, 7, 7), redPixel, clear},
         4,
         {redPixel, Pixel(7, 7, 7), redPixel, clear, bluePixel},
         Bytes{255, 255, 255, 0}},
        // tRNS cut after the last entry that is not opaque.
        {"TransparencyUpToItsLastEntry",
         imageOf(4, 1, {{1, 2, 3, 99}, {255, 0, 0, 255}, {10, 20, 30, 0}, {0, 255, 0, 255}}),
         {},
         2,
         {faint, redPixel, clear, greenPixel},
         Bytes{99, 255, 0}},
        {"TwoColoursAtOneBit",
         colorRamp(13, 2),
         {},
         1,
         opaque({{0, 0, 77}, {1, 3, 77}}),
         std::nullopt},
        {"SixteenColoursAtFourBits",
         colorRamp(21, 16),
         {},
         4,
         colorRamp(16, 16).pixels,
         std::nullopt},
        {"SeventeenColoursAtEightBits",
         colorRamp(17, 17),
         {},
         8,
         colorRamp(17, 17).pixels,
         std::nullopt},
        {"TwoHundredFiftySixColours",
         colorRamp(300, 256),
         {},
         8,
         colorRamp(256, 256).pixels,
         std::nullopt},
    };
}

class EncodeIndexedPng : public testing::TestWithParam<IndexedCase> {};

TEST_P(EncodeIndexedPng, WritesThePaletteInOrder) {
    const IndexedCase& test = GetParam();
    const auto encoded = png::encodePng(test.image, {.paletteOrder = test.paletteOrder});
    ASSERT_TRUE(encoded.ok()) << encoded.detail;
    const IndexedFile file = indexedFileOf(encoded.value);
    const EncodedHeader expected{std::uint32_t(test.image.width), std::uint32_t(test.image.height),
                                 test.bitDepth, indexed, 0};
    EXPECT_EQ(file.header, expected);
    EXPECT_EQ(file.plte, opaque(test.palette));
    EXPECT_EQ(file.trns, test.trns);
    const auto decoded = png::decodePng(encoded.value);
    ASSERT_TRUE(decoded.ok()) << decoded.detail;
    EXPECT_EQ(decoded.value.pixels, test.image.pixels);
    EXPECT_EQ(decoded.value.palette, test.palette);
}

INSTANTIATE_TEST_SUITE_P(Pictures, EncodeIndexedPng, testing::ValuesIn(indexedCases()),
                         [](const auto& info) { return info.param.name; });

// Past 256 colours, the picture's or with the given order, and when asked
// for, the file is RGB or RGBA as the pixels' alpha says.
TEST(EncodeIndexedPng, FallsBackToTrueColour) {
    std::vector<Pixel> full = colorRamp(256, 256).pixels;
    Image transparent257 = colorRamp(257, 257);
    transparent257.pixels[3].alpha = 0;
    const std::vector<Pixel> none;
    const struct {
        const char* name;
        Image image;
        pixsmooth::EncodeOptions options;
        int colorType;
    } cases[] = {
        {"257 colours", colorRamp(257, 257), {}, rgb},
        {"257 colours, one transparent", transparent257, {}, rgba},
        {"256 given and one new", imageOf(1, 1, {{9, 9, 9, 255}}), {.paletteOrder = full}, rgb},
        {"truecolor", colorRamp(5, 2), {.truecolor = true}, rgb},
        {"truecolor, transparent", imageOf(1, 1, {{9, 9, 9, 0}}), {.truecolor = true}, rgba},
    };
    for (const auto& test : cases) {
        const auto encoded = png::encodePng(test.image, test.options);
        ASSERT_TRUE(encoded.ok()) << test.name << ": " << encoded.detail;
        const IndexedFile file = indexedFileOf(encoded.value);
        EXPECT_EQ(file.header.colorType, test.colorType) << test.name;
        EXPECT_EQ(file.header.bitDepth, 8) << test.name;
        EXPECT_TRUE(file.plte.empty()) << test.name;
        EXPECT_EQ(png::decodePng(encoded.value).value.pixels, test.image.pixels) << test.name;
    }
    // 256 given colours that hold the picture's are still a palette.
    const auto exact = png::encodePng(imageOf(1, 1, {full[200]}), {.paletteOrder = full});
    EXPECT_EQ(indexedFileOf(exact.value).plte, full);
}

} // namespace
