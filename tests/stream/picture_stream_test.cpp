// SPDX-License-Identifier: MIT
#include "palette/palette.hpp"
#include "rules/weight_table.hpp"
#include "stream/picture_stream.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <pixsmooth/pixsmooth.hpp>
#include <string>
#include <vector>

using namespace pixsmooth::detail;

namespace {

// A picture held whole, handed out a band at a time; with `asBgr`, its
// opaque rows are offered as three-byte pixels too, as a 24-bit file gives
// them. Reading the band that holds `failingRow` fails as a cut file does.
class PictureSource final : public BandSource {
  public:
    PictureSource(const std::vector<Pixel>& pixels, int width, int height, bool asBgr = false)
        : pixels_(pixels), width_(width), height_(height), asBgr_(asBgr) {}

    int width() const override { return width_; }
    int height() const override { return height_; }
    Failure readRows(int firstRow, int rowCount, std::span<Pixel> pixels,
                     std::vector<std::uint8_t>& stored) const override {
        if (failingRow && *failingRow < firstRow + rowCount && *failingRow >= firstRow) {
            return Failure::Truncated;
        }
        const auto first = pixels_.begin() + std::ptrdiff_t(firstRow) * width_;
        std::copy(first, first + std::ptrdiff_t(rowCount) * width_, pixels.begin());
        stored.clear();
        for (auto pixel = first; pixel != first + std::ptrdiff_t(rowCount) * width_; ++pixel) {
            stored.insert(stored.end(), {pixel->blue, pixel->green, pixel->red});
        }
        ++bandsRead;
        return Failure::None;
    }
    const std::uint8_t* bgrRow(const std::vector<std::uint8_t>& stored, int /*rowCount*/,
                               int row) const override {
        return asBgr_ ? stored.data() + std::size_t(row) * 3 * width_ : nullptr;
    }

    std::optional<int> failingRow;
    mutable std::atomic<int> bandsRead = 0;

  private:
    const std::vector<Pixel>& pixels_;
    int width_;
    int height_;
    bool asBgr_;
};

class PictureSink final : public BandSink {
  public:
    void writeRows(std::span<const Pixel> pixels) override {
        written.insert(written.end(), pixels.begin(), pixels.end());
    }
    bool finish() override { return true; }
    std::vector<Pixel> written;
};

struct Streamed {
    Result<StreamedPicture> picture;
    std::vector<Pixel> loaded;
    std::vector<Pixel> filtered;
};

struct Bands {
    int reading = 0;
    int filtering = 0;
    unsigned threads = 1;
    bool asBgr = false;
    // The picture as loaded written by pass two rather than pass one.
    bool loadedInPassTwo = false;
};

Streamed streamed(const std::vector<Pixel>& pixels, int width, int height, const Bands& bands) {
    PictureSource source(pixels, width, height, bands.asBgr);
    PictureSink loaded;
    DroppingSink dropped;
    BandSink& passOne = bands.loadedInPassTwo ? static_cast<BandSink&>(dropped) : loaded;
    Streamed result{readInBands(source, passOne, bands.threads, bands.reading), {}, {}};
    if (result.picture) {
        const WeightTable weights = presetWeightTable(pixsmooth::defaultPreset);
        PictureSink filtered;
        const LoadedInPassTwo passTwo{loaded, source};
        EXPECT_EQ(filterInBands(result.picture.value,
                                exportFilterPalette(result.picture.value.palette), weights,
                                filtered, bands.threads, bands.filtering,
                                bands.loadedInPassTwo ? &passTwo : nullptr),
                  Failure::None);
        result.filtered = filtered.written;
    }
    result.loaded = loaded.written;
    return result;
}

std::vector<Pixel> smoothedWhole(const std::vector<Pixel>& pixels, int width, int height) {
    const Result<Image> smoothed = pixsmooth::smooth(Image{width, height, pixels});
    EXPECT_TRUE(smoothed.ok());
    return smoothed.value.pixels;
}

// Diagonal bands, whose edges blend everywhere, with some pixels fully
// transparent over hidden colours and some half transparent.
std::vector<Pixel> bandsWithTransparency(int width, int height) {
    std::vector<Pixel> pixels = testing_support::diagonalBands(width, height);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (i % 11 == 3) {
            pixels[i] = Pixel(static_cast<std::uint8_t>(i), 9, 9, 0);
        } else if (i % 13 == 5) {
            pixels[i].alpha = 128;
        }
    }
    return pixels;
}

struct SeamCase {
    const char* name;
    int width;
    int height;
    Bands bands;
};

// Band heights that do not divide the picture, bands of one row, pictures
// of one to three rows and of one column, more threads than a band has
// rows: the picture as loaded, its palette, its doubled width and the
// filtered picture all come out as the whole picture gives them.
TEST(PictureStream, BandSeamsGiveWhatTheWholePictureGives) {
    const std::vector<SeamCase> cases = {
        {"ThreeRowBandsOfTenRows", 7, 10, {3, 4, 1}},
        {"OneRowBands", 7, 10, {1, 1, 3}},
        {"OneRow", 9, 1, {1, 1, 1}},
        {"TwoRows", 9, 2, {1, 2, 2}},
        {"ThreeRows", 9, 3, {2, 1, 1}},
        {"OneColumn", 1, 9, {2, 5, 1}},
        {"OneBand", 5, 5, {5, 5, 1}},
        {"BandsLargerThanThePicture", 6, 4, {50, 50, 2}},
        {"ManyThreads", 64, 41, {7, 6, 8}},
        {"SizesOfTheirOwn", 300, 200, {0, 0, 4}},
    };
    for (const SeamCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Pixel> pixels = bandsWithTransparency(c.width, c.height);
        const Streamed result = streamed(pixels, c.width, c.height, c.bands);
        ASSERT_TRUE(result.picture.ok());
        EXPECT_EQ(result.loaded, pixels);
        const Result<IndexedPicture> whole = indexPixels(pixels);
        ASSERT_EQ(result.picture.value.palette.count, whole.value.palette.count);
        EXPECT_TRUE(std::equal(whole.value.palette.colors.begin(),
                               whole.value.palette.colors.begin() + whole.value.palette.count,
                               result.picture.value.palette.colors.begin()));
        EXPECT_TRUE(std::equal(whole.value.indices.begin(), whole.value.indices.end(),
                               result.picture.value.indices.begin(),
                               result.picture.value.indices.end()));
        EXPECT_EQ(result.filtered, smoothedWhole(pixels, c.width, c.height));
    }
}

// Pass two writes the picture as loaded beside the filtered one, across
// the seams of bands of three rows and of one: rebuilt from the index map
// where that gives back every pixel (opaque, or half transparent), read
// again where fully transparent pixels hide colours the map folds into
// one, in the frame and inside.
TEST(PictureStream, PassTwoWritesThePictureAsLoaded) {
    constexpr int width = 11;
    constexpr int height = 10;
    const std::vector<Pixel> opaque = testing_support::diagonalBands(width, height);
    std::vector<Pixel> halfTransparent = opaque;
    halfTransparent[std::size_t(3) * width + 4].alpha = 128;
    std::vector<Pixel> hidden = opaque;
    hidden[0] = Pixel(9, 8, 7, 0);
    hidden[std::size_t(4) * width + 5] = Pixel(1, 2, 3, 0);
    struct Case {
        const char* name;
        const std::vector<Pixel>* pixels;
        bool readAgain;
    };
    for (const Case& c :
         {Case{"Opaque", &opaque, false}, Case{"HalfTransparent", &halfTransparent, false},
          Case{"HiddenColours", &hidden, true}}) {
        for (const Bands& bands : {Bands{3, 3, 1, false, true}, Bands{1, 1, 3, false, true},
                                   Bands{4, 3, 2, false, true}}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(bands.filtering));
            const Streamed result = streamed(*c.pixels, width, height, bands);
            ASSERT_TRUE(result.picture.ok());
            EXPECT_EQ(indicesGiveTheLoadedPicture(result.picture.value), !c.readAgain);
            EXPECT_EQ(result.loaded, *c.pixels);
            EXPECT_EQ(result.filtered, smoothedWhole(*c.pixels, width, height));
        }
    }
}

// A picture read again in pass two fails there as pass one would where its
// source is cut, and as one that cannot be read where it no longer holds
// what pass one read; a colour hidden under alpha 0, which the index map
// does not hold, may change.
TEST(PictureStream, ReadingAgainFailsWhereTheSourceChanged) {
    constexpr int width = 6;
    constexpr int height = 8;
    std::vector<Pixel> pixels = testing_support::diagonalBands(width, height);
    pixels[7] = Pixel(4, 5, 6, 0);
    struct Change {
        const char* name;
        std::size_t pixel;
        Pixel to;
        std::optional<int> failingRow;
        Failure failure;
    };
    for (const Change& change :
         {Change{"Cut", 0, pixels[0], 5, Failure::Truncated},
          Change{"Recoloured", 40, Pixel(1, 1, 1), std::nullopt, Failure::CannotRead},
          Change{"NowTransparent", 30, Pixel(0, 0, 0, 0), std::nullopt, Failure::CannotRead},
          Change{"AnotherHiddenColour", 7, Pixel(4, 5, 0, 0), std::nullopt, Failure::None}}) {
        SCOPED_TRACE(change.name);
        std::vector<Pixel> source = pixels;
        PictureSource read(source, width, height);
        DroppingSink dropped;
        Result<StreamedPicture> picture = readInBands(read, dropped, 1, 3);
        ASSERT_TRUE(picture.ok());
        source[change.pixel] = change.to;
        read.failingRow = change.failingRow;
        PictureSink loaded;
        PictureSink filtered;
        const LoadedInPassTwo passTwo{loaded, read};
        const WeightTable weights = presetWeightTable(pixsmooth::defaultPreset);
        EXPECT_EQ(filterInBands(picture.value, exportFilterPalette(picture.value.palette), weights,
                                filtered, 1, 3, &passTwo),
                  change.failure);
    }
}

// Three-byte rows are indexed as stored: the same indices, bands of one
// row and of several.
TEST(PictureStream, ThreeBytePixelsAreIndexedAsTheirColours) {
    const std::vector<Pixel> pixels = testing_support::diagonalBands(13, 11);
    for (const int rows : {1, 4}) {
        const Streamed result = streamed(pixels, 13, 11, {rows, rows, 2, true});
        ASSERT_TRUE(result.picture.ok());
        const Result<IndexedPicture> whole = indexPixels(pixels);
        EXPECT_TRUE(std::equal(whole.value.indices.begin(), whole.value.indices.end(),
                               result.picture.value.indices.begin(),
                               result.picture.value.indices.end()));
        EXPECT_EQ(result.filtered, smoothedWhole(pixels, 13, 11));
    }
}

// Worked by hand: a picture without inner pixels keeps every pixel as
// loaded, hidden colours under alpha 0 included (the index map has them
// all as transparent black), and one of a single colour keeps its colour
// everywhere.
TEST(PictureStream, FrameKeepsThePixelsAsLoaded) {
    const Pixel hidden(9, 8, 7, 0);
    const Pixel other(1, 2, 3, 0);
    const Pixel red(200, 0, 0);
    const std::vector<Pixel> twoRows = {hidden, red, other, red, red, hidden, red, other};
    for (const int rows : {1, 2}) {
        const Streamed result = streamed(twoRows, 4, 2, {rows, rows, 1});
        ASSERT_TRUE(result.picture.ok());
        EXPECT_EQ(result.filtered, twoRows);
        EXPECT_EQ(result.picture.value.palette.count, 2);
    }
    const std::vector<Pixel> oneColumn = {red, hidden, other, red, hidden};
    EXPECT_EQ(streamed(oneColumn, 1, 5, {2, 2, 1}).filtered, oneColumn);
    const std::vector<Pixel> uniform(6 * 7, Pixel(10, 20, 30));
    EXPECT_EQ(streamed(uniform, 6, 7, {2, 3, 2}).filtered, uniform);
}

// Rows of equal pairs, doubled in width, unless one row breaks them: the
// last one, or one on either side of a seam between bands of four rows.
TEST(PictureStream, DoubledWidthIsTestedInEveryRow) {
    constexpr int width = 10;
    constexpr int height = 9;
    std::vector<Pixel> doubled = testing_support::diagonalBands(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 1; x < width; x += 2) {
            doubled[std::size_t(y) * width + x] = doubled[std::size_t(y) * width + x - 1];
        }
    }
    struct Broken {
        const char* name;
        int row;
        bool doubledWidth;
    };
    for (const Broken& broken :
         {Broken{"Unbroken", -1, true}, Broken{"LastRow", 8, false},
          Broken{"LastRowOfABand", 3, false}, Broken{"FirstRowOfABand", 4, false}}) {
        SCOPED_TRACE(broken.name);
        std::vector<Pixel> pixels = doubled;
        if (broken.row >= 0) {
            pixels[std::size_t(broken.row) * width + 7] = Pixel(0, 0, 0);
        }
        for (const unsigned threads : {1u, 2u}) {
            const Streamed result = streamed(pixels, width, height, {4, 4, threads});
            ASSERT_TRUE(result.picture.ok());
            EXPECT_EQ(result.picture.value.doubledWidth, broken.doubledWidth) << threads;
            EXPECT_EQ(result.filtered, smoothedWhole(pixels, width, height)) << threads;
        }
    }
}

// 16 x 21 pixels: 256 colours in the first 16 rows, then in row 16, in the
// fifth band of four rows, 14 new opaque colours and two transparent pixels
// of different hidden colours, which count as one, then four rows of old
// colours but the last pixel: 272 colours, counted once every band is read. A cut in the last
// band is the failure then, as a whole read meets it first.
TEST(PictureStream, TooManyColoursAreCountedOverTheWholePicture) {
    std::vector<Pixel> pixels;
    for (int i = 0; i < 256; ++i) {
        pixels.emplace_back(static_cast<std::uint8_t>(i), 7, 7);
    }
    for (int x = 0; x < 14; ++x) {
        pixels.emplace_back(0, 0, static_cast<std::uint8_t>(x + 1));
    }
    pixels.emplace_back(1, 1, 1, 0);
    pixels.emplace_back(2, 2, 2, 0);
    for (int i = 0; i < 4 * 16; ++i) {
        pixels.emplace_back(static_cast<std::uint8_t>(i), 7, 7);
    }
    pixels.back() = Pixel(250, 250, 250);
    for (const unsigned threads : {1u, 3u}) {
        const Streamed result = streamed(pixels, 16, 21, {4, 4, threads});
        EXPECT_EQ(result.picture.failure, Failure::TooManyColors);
        EXPECT_EQ(result.picture.cause.field, "colors");
        EXPECT_EQ(result.picture.cause.value, 272u);
    }

    for (const int failingRow : {16, 20}) {
        PictureSource cut(pixels, 16, 21);
        cut.failingRow = failingRow;
        PictureSink loaded;
        EXPECT_EQ(readInBands(cut, loaded, 1, 4).failure, Failure::Truncated) << failingRow;
    }
}

// A band that cannot be read ends pass one there, before the bands after
// it are read.
TEST(PictureStream, AFailingBandEndsThePass) {
    const std::vector<Pixel> pixels = testing_support::diagonalBands(5, 10);
    PictureSource source(pixels, 5, 10);
    source.failingRow = 5;
    PictureSink loaded;
    const Result<StreamedPicture> result = readInBands(source, loaded, 1, 2);
    EXPECT_EQ(result.failure, Failure::Truncated);
    EXPECT_EQ(source.bandsRead, 2);
    EXPECT_TRUE(result.value.indices.empty());
}

} // namespace
