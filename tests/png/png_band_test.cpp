// SPDX-License-Identifier: MIT
#include "palette/color_order.hpp"
#include "png/png_band_reader.hpp"
#include "png/png_band_writer.hpp"
#include "png/png_codec.hpp"
#include "png/png_test_files.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace pixsmooth::detail;
using namespace png_test_files;

namespace {

using pixsmooth::EncodeOptions;
using pixsmooth::MutableImageView;

// Bands of one row, of a height that leaves a shorter last band, and the
// whole picture in one.
constexpr std::array<int, 3> bandHeights{1, 7, 1 << 16};

// What decoding a file band by band gave: the rows decoded before the
// failure if one came, and that failure.
struct BandDecoding {
    int width = 0;
    int height = 0;
    std::vector<Pixel> palette;
    std::vector<Pixel> pixels;
    Failure failure = Failure::None;
    std::string detail;
    pixsmooth::FailureCause cause;
    // Whether the failure came from opening the file rather than from a band.
    bool failedOnOpening = false;
};

template <typename T> void keepFailure(BandDecoding& decoding, const pixsmooth::Result<T>& result) {
    decoding.failure = result.failure;
    decoding.detail = result.detail;
    decoding.cause = result.cause;
}

BandDecoding decodeInBands(const Bytes& file, int bandHeight,
                           std::uint64_t memoryLimit = defaultMemoryLimit) {
    BandDecoding decoding;
    auto reader = png::BandReader::open(file, memoryLimit);
    if (!reader) {
        keepFailure(decoding, reader);
        decoding.failedOnOpening = true;
        return decoding;
    }
    decoding.width = reader.value.width();
    decoding.height = reader.value.height();
    decoding.palette = reader.value.palette();
    // Each band in a buffer of its own, a pixel wider than the picture, so
    // that a row written past its end or a stride not kept shows.
    const int stride = decoding.width + 1;
    while (reader.value.rowsRead() < decoding.height) {
        const int rowsBefore = reader.value.rowsRead();
        // The last band's buffer may hold more rows than are left, which
        // stay as they were.
        const int bandRows = std::min(bandHeight, decoding.height);
        const int rows = std::min(bandRows, decoding.height - rowsBefore);
        std::vector<Pixel> band(std::size_t(stride) * bandRows, Pixel(1, 2, 3, 4));
        const MutableImageView view(decoding.width, bandRows, band.data(), stride);
        const auto read = reader.value.readRows(view);
        if (!read) {
            keepFailure(decoding, read);
            // Every call after a failure gives it again.
            const auto again = reader.value.readRows(view);
            EXPECT_EQ(again.failure, read.failure);
            EXPECT_EQ(again.detail, read.detail);
            return decoding;
        }
        EXPECT_EQ(read.value, rows);
        if (reader.value.rowsRead() != rowsBefore + rows) {
            ADD_FAILURE() << "read " << rows << " rows from row " << rowsBefore << ", now at row "
                          << reader.value.rowsRead();
            return decoding;
        }
        for (int y = 0; y < rows; ++y) {
            const auto row = band.begin() + std::ptrdiff_t(y) * stride;
            decoding.pixels.insert(decoding.pixels.end(), row, row + decoding.width);
            EXPECT_EQ(row[decoding.width], Pixel(1, 2, 3, 4)) << "past the row's end";
        }
        EXPECT_TRUE(std::all_of(band.begin() + std::ptrdiff_t(stride) * rows, band.end(),
                                [](const Pixel& pixel) { return pixel == Pixel(1, 2, 3, 4); }))
            << "past the picture's last row";
    }
    return decoding;
}

// The band reader's pixels, palette and failure are decodePng's, in every
// band height.
void expectAsDecodePng(const Bytes& file, const std::string& name,
                       std::uint64_t memoryLimit = defaultMemoryLimit) {
    const auto whole = png::decodePng(file, memoryLimit);
    for (const int bandHeight : bandHeights) {
        const BandDecoding bands = decodeInBands(file, bandHeight, memoryLimit);
        SCOPED_TRACE(name + ", bands of " + std::to_string(bandHeight));
        EXPECT_EQ(bands.failure, whole.failure);
        EXPECT_EQ(bands.detail, whole.detail);
        EXPECT_EQ(bands.cause.format, whole.cause.format);
        EXPECT_EQ(bands.cause.field, whole.cause.field);
        EXPECT_EQ(bands.cause.value, whole.cause.value);
        if (whole.ok()) {
            EXPECT_EQ(bands.width, whole.value.width);
            EXPECT_EQ(bands.height, whole.value.height);
            EXPECT_EQ(bands.palette, whole.value.palette);
            EXPECT_TRUE(bands.pixels == whole.value.pixels);
        }
    }
}

// ---------------------------------------------------------------------------
// Pictures written by the encoder, in every layout

// Every pixel different, with neighbours that differ in every channel.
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

// `count` colours (one of them transparent) spread over the picture without
// runs, so that every row holds several and deflate finds little.
Image colours(int width, int height, int count) {
    Image image{width, height, {}};
    for (int i = 0; i < width * height; ++i) {
        const int colour = (i * 7919 + i / 3) % count;
        image.pixels.emplace_back(std::uint8_t(colour), std::uint8_t(255 - colour),
                                  std::uint8_t(colour * 3), colour == 1 ? 0 : 255);
    }
    return image;
}

struct Picture {
    std::string name;
    Image image;
    EncodeOptions options;
};

void PrintTo(const Picture& test, std::ostream* out) {
    *out << test.name;
}

const std::vector<Pixel> givenOrder{Pixel(9, 9, 9), Pixel(1, 254, 3, 0), Pixel(9, 9, 9)};

std::vector<Picture> pictures() {
    return {
        {"Opaque", patterned(37, 23, 255), {}},
        {"Alpha", patterned(37, 23, 100), {.truecolor = true}},
        {"OpaqueTruecolour", colours(19, 11, 5), {.truecolor = true}},
        {"Indexed2", colours(29, 9, 2), {}},
        {"Indexed4", colours(13, 17, 4), {}},
        {"Indexed16", colours(31, 10, 16), {}},
        {"Indexed256", colours(301, 40, 256), {}},
        {"GivenPaletteOrder", colours(11, 12, 3), {.paletteOrder = givenOrder}},
        {"OneColumn", colours(1, 40, 3), {}},
        {"OneRow", colours(45, 1, 16), {}},
        {"OnePixel", colours(1, 1, 1), {}},
        // Several image data chunks, each band's rows crossing from one to
        // the next.
        {"ManyImageDataChunks", patterned(512, 200, 255), {}},
    };
}

class PngBands : public testing::TestWithParam<Picture> {};

TEST_P(PngBands, ReadAsDecodePngReadsThem) {
    const auto file = png::encodePng(GetParam().image, GetParam().options);
    ASSERT_TRUE(file.ok()) << file.detail;
    expectAsDecodePng(file.value, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Encoded, PngBands, testing::ValuesIn(pictures()),
                         [](const auto& info) { return info.param.name; });

// Every kind of file decodes band by band as whole, interlaced ones too.
TEST(PngBandReader, ReadsEveryKindAsDecodePng) {
    for (const DecodeCase& test : decodeCases()) {
        expectAsDecodePng(test.picture.file(), test.name);
        expectAsDecodePng(test.picture.file(3), test.name + ", three image data chunks");
    }
}

// ---------------------------------------------------------------------------
// Damaged and hostile files

Bytes cutAt(const Bytes& file, std::size_t size) {
    return {file.begin(), file.begin() + std::ptrdiff_t(size)};
}

TEST(PngBandReader, FailsEveryDamagedFileAsDecodePng) {
    for (const BadFile& test : badFiles()) {
        expectAsDecodePng(test.bytes, test.name);
    }
    // Chunks after the image data: refused transparency, a text chunk
    // dropped for its CRC, a critical chunk the library does not know.
    const Bytes beforeEnd = cutAt(smallRgb.file(), smallRgb.file().size() - 12);
    const Bytes rgbaBeforeEnd =
        cutAt(gradient9x9(rgba).file(), gradient9x9(rgba).file().size() - 12);
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, Bytes>>{
             {"tRNS after the data",
              join(rgbaBeforeEnd, join(transparency({1, 2, 3}, true), chunk("IEND", {})))},
             {"text with a CRC error after the data",
              join(beforeEnd, join(withCrcError(chunk("tEXt", {'k', 0, 'v'})), chunk("IEND", {})))},
             {"unknown critical chunk after the data",
              join(beforeEnd, join(chunk("ABCD", {1}), chunk("IEND", {})))}}) {
        expectAsDecodePng(bytes, name);
    }
    // A picture above the memory limit, within it, and the limit's bytes exactly.
    const Bytes file = smallRgb.file();
    for (const std::uint64_t limit : {15, 16, 17}) {
        expectAsDecodePng(file, "memory limit " + std::to_string(limit), limit);
    }
}

// The offsets of each chunk of `type` in `file`: of its length field.
std::vector<std::size_t> chunksOfType(const Bytes& file, const std::string& type) {
    std::vector<std::size_t> found;
    for (std::size_t at = 8; at + 12 <= file.size(); at += 12 + readBigEndian32(file, at)) {
        if (std::string(file.begin() + at + 4, file.begin() + at + 8) == type) {
            found.push_back(at);
        }
    }
    return found;
}

// A file of five image data chunks, cut and broken at the chunks' seams and
// within them: the band reader gives the rows before the damage, decodePng's
// pixels, then decodePng's failure.
TEST(PngBandReader, GivesTheRowsBeforeTheDamageThenFailsAsDecodePng) {
    const Image source = colours(60, 50, 200);
    std::vector<std::uint16_t> samples;
    for (const Pixel& pixel : source.pixels) {
        samples.insert(samples.end(), {pixel.red, pixel.green, pixel.blue});
    }
    const Bytes file = png_test_files::picture(60, 50, 8, rgb, samples).file(5);
    const std::vector<std::size_t> idats = chunksOfType(file, "IDAT");
    ASSERT_GE(idats.size(), 3u);
    const std::size_t secondData = idats[1] + 8;
    const std::size_t lastCrc = idats.back() + 8 + readBigEndian32(file, idats.back());
    const std::vector<std::pair<std::string, Bytes>> damaged = {
        {"cut in the second image data chunk", cutAt(file, secondData + 100)},
        {"cut at the last chunk's CRC", cutAt(file, lastCrc)},
        {"cut before IEND", cutAt(file, file.size() - 12)},
        {"second image data chunk's CRC wrong",
         withFlippedByte(file, secondData - 1 + readBigEndian32(file, idats[1]) + 1)},
        {"last image data chunk's CRC wrong", withFlippedByte(file, lastCrc)},
    };
    const auto whole = png::decodePng(file);
    ASSERT_TRUE(whole.ok()) << whole.detail;
    for (const auto& [name, bytes] : damaged) {
        expectAsDecodePng(bytes, name);
        const BandDecoding bands = decodeInBands(bytes, 1);
        SCOPED_TRACE(name);
        EXPECT_NE(bands.failure, Failure::None);
        EXPECT_FALSE(bands.failedOnOpening);
        EXPECT_TRUE(
            std::equal(bands.pixels.begin(), bands.pixels.end(), whole.value.pixels.begin()));
    }
    // A sample changed is found at the end, by the checksum of the image
    // data: the rows before hold it.
    expectAsDecodePng(withFlippedByte(file, secondData + 7), "a sample changed");
    // Damage in the first chunk stops the first row; damage at the end, the last.
    EXPECT_EQ(decodeInBands(cutAt(file, idats[0] + 8 + 10), 1).pixels.size(), 0u);
    EXPECT_EQ(decodeInBands(withFlippedByte(file, lastCrc), 1).pixels.size(), 49u * 60);
}

// An index past the palette stops the row it lies in, the rows before it
// given; the file's damage after it, which decodePng meets first as it
// checks the indices once the file is read, is the failure then.
TEST(PngBandReader, AnIndexPastThePaletteStopsItsRow) {
    const Bytes twoColours = palette({red, blue});
    PngPicture picture =
        withChunks(png_test_files::picture(3, 4, 8, indexed, {0, 1, 0, 1, 1, 0, 1, 2, 0, 0, 0, 0}),
                   twoColours);
    const Bytes file = picture.file();
    expectAsDecodePng(file, "index 2 in row 2");
    const BandDecoding bands = decodeInBands(file, 1);
    EXPECT_EQ(bands.detail, "PNG: colour index 2 past the colour map");
    EXPECT_EQ(rgbaOf(bands.pixels), (std::vector<Rgba>{red, blue, red, blue, blue, red}));
    // The last chunk's CRC broken: decodePng gives that failure.
    const Bytes broken = withFlippedByte(file, file.size() - 13);
    expectAsDecodePng(broken, "index 2 in row 2, image data's CRC wrong");
    EXPECT_EQ(decodeInBands(broken, 1).detail, png::decodePng(broken).detail);
    EXPECT_NE(png::decodePng(broken).detail, bands.detail);
}

// ---------------------------------------------------------------------------
// Writing

// The file that BandWriter writes of `image` in bands of `bandHeight` rows,
// with encodePng's layout and settings; empty when it fails.
Bytes encodeInBands(const Image& image, const EncodeOptions& options, int bandHeight) {
    Bytes file;
    auto writer = png::BandWriter::open(image.width, image.height, png::layoutOf(image, options),
                                        png::defaultEncodeSettings(),
                                        [&](std::span<const std::uint8_t> bytes) {
                                            file.insert(file.end(), bytes.begin(), bytes.end());
                                            return true;
                                        });
    EXPECT_TRUE(writer.ok()) << writer.detail;
    for (int y = 0; writer && y < image.height; y += bandHeight) {
        const int rows = std::min(bandHeight, image.height - y);
        EXPECT_FALSE(writer.value.finished());
        const auto written = writer.value.writeRows(pixsmooth::ImageView(
            image.width, rows, image.pixels.data() + std::size_t(y) * image.width));
        EXPECT_TRUE(written.ok()) << written.detail;
        EXPECT_EQ(written.value, rows);
    }
    EXPECT_TRUE(writer.value.finished());
    return file;
}

TEST_P(PngBands, WrittenAsEncodePngWritesThem) {
    const Picture& test = GetParam();
    const auto whole = png::encodePng(test.image, test.options);
    ASSERT_TRUE(whole.ok()) << whole.detail;
    for (const int bandHeight : bandHeights) {
        EXPECT_EQ(encodeInBands(test.image, test.options, bandHeight), whole.value)
            << "bands of " << bandHeight;
    }
    // The pixels written are the picture's.
    EXPECT_TRUE(png::decodePng(whole.value).value.pixels == test.image.pixels);
}

// The file's palette known before its rows, as a picture read band by band
// has it: the same file as encodePng's when its order is the picture's.
TEST(PngBandWriter, TakesAPaletteGivenBeforeTheRows) {
    const Image image = colours(23, 9, 5);
    auto order = ColorOrder::startingWith({});
    ASSERT_TRUE(order && order->addColorsOf(image));
    Bytes file;
    auto writer =
        png::BandWriter::open(23, 9, png::indexedLayout(*order), png::defaultEncodeSettings(),
                              [&](std::span<const std::uint8_t> bytes) {
                                  file.insert(file.end(), bytes.begin(), bytes.end());
                                  return true;
                              });
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(writer.value.writeRows(image).ok());
    EXPECT_EQ(file, png::encodePng(image).value);
    // Indices of 3 bits for 5 colours are stored in 4, and without the
    // packing in 8.
    EXPECT_EQ(png::indexedLayout(*order).bitDepth, 4);
    EXPECT_EQ(png::indexedLayout(*order, false).bitDepth, 8);
    EXPECT_EQ(png::truecolorLayout(true).colorType, rgb);
    EXPECT_EQ(png::truecolorLayout(false).colorType, rgba);
}

// A sink that refuses fails the file, and nothing more is written; rows of
// another width or past the picture's end are refused, and so are sides no
// PNG file holds.
TEST(PngBandWriter, RefusesWhatCannotBeWritten) {
    const Image image = patterned(10, 6, 255);
    const pixsmooth::ImageView firstRows(10, 3, image.pixels.data());
    std::size_t calls = 0;
    // A sink that takes the file's start and refuses what follows: the
    // rows' bytes or, as the library keeps them, those of the file's end.
    bool refusing = false;
    auto refused =
        png::BandWriter::open(10, 6, png::layoutOf(image, {}), png::defaultEncodeSettings(),
                              [&](std::span<const std::uint8_t>) {
                                  calls += refusing ? 1 : 0;
                                  return !refusing;
                              });
    ASSERT_TRUE(refused.ok()) << refused.detail;
    refusing = true;
    EXPECT_EQ(refused.value.writeRows(image).failure, Failure::CannotWrite);
    const std::size_t callsAtFailure = calls;
    EXPECT_EQ(refused.value.writeRows(pixsmooth::ImageView(10, 1, image.pixels.data())).failure,
              Failure::InvalidArgument);
    EXPECT_FALSE(refused.value.finished());
    EXPECT_EQ(calls, callsAtFailure);
    // Refused from the first byte, the file fails as it opens.
    EXPECT_EQ(png::BandWriter::open(10, 6, png::layoutOf(image, {}), png::defaultEncodeSettings(),
                                    [](std::span<const std::uint8_t>) { return false; })
                  .failure,
              Failure::CannotWrite);

    auto writer =
        png::BandWriter::open(10, 6, png::layoutOf(image, {}), png::defaultEncodeSettings(),
                              [](std::span<const std::uint8_t>) { return true; });
    ASSERT_TRUE(writer.ok());
    EXPECT_EQ(writer.value.writeRows(pixsmooth::ImageView(9, 3, image.pixels.data())).failure,
              Failure::InvalidArgument);
    EXPECT_TRUE(writer.value.writeRows(firstRows).ok());
    EXPECT_EQ(writer.value.writeRows(pixsmooth::ImageView(10, 4, image.pixels.data())).failure,
              Failure::InvalidArgument);
    EXPECT_EQ(writer.value.rowsWritten(), 3);
    EXPECT_TRUE(writer.value.writeRows(firstRows).ok());
    EXPECT_TRUE(writer.value.finished());
    for (const auto& [width, height] : {std::pair{0, 1}, {1, 0}, {65536, 1}, {1, 65536}}) {
        EXPECT_EQ(png::BandWriter::open(width, height, png::truecolorLayout(true),
                                        png::defaultEncodeSettings(),
                                        [](std::span<const std::uint8_t>) { return true; })
                      .failure,
                  Failure::InvalidArgument);
    }
}

} // namespace
