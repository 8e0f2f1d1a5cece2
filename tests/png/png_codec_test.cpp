// SPDX-License-Identifier: MIT
#include "png/png_codec.hpp"
#include "png/png_test_files.hpp"
#include "test_support.hpp"

#include <array>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace pixsmooth::detail;
using namespace png_test_files;

namespace {

using testing_support::addressSanitizerBuild;

// ---------------------------------------------------------------------------
// Decoding every kind of file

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
