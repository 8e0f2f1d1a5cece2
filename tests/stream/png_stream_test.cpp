// SPDX-License-Identifier: MIT
#include "api/png_passes.hpp"
#include "png/png_test_files.hpp"
#include "test_support.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <pixsmooth/pixsmooth.hpp>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace png_test_files;
using pixsmooth::EncodeOptions;
using testing_support::readFile;

std::vector<std::uint16_t> samplesOf(const std::vector<Pixel>& pixels, bool alpha) {
    std::vector<std::uint16_t> samples;
    for (const Pixel& pixel : pixels) {
        samples.insert(samples.end(), {pixel.red, pixel.green, pixel.blue});
        if (alpha) {
            samples.push_back(pixel.alpha);
        }
    }
    return samples;
}

PngPicture truecolorPicture(int width, int height, const std::vector<Pixel>& pixels, bool alpha) {
    return picture(std::uint32_t(width), std::uint32_t(height), 8, alpha ? rgba : rgb,
                   samplesOf(pixels, alpha));
}

// Diagonal bands of up to `colors` colours (at most 1024), so that the
// smoothed picture blends far more colours than a palette holds.
std::vector<Pixel> manyColorBands(int width, int height, int colors) {
    std::vector<Pixel> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int band = ((x + 2 * y) / 3 * 7 + y / 4 * 31) % colors;
            pixels.emplace_back(std::uint8_t(band), std::uint8_t(band / 256 * 64 + 10),
                                std::uint8_t(band * 13));
        }
    }
    return pixels;
}

// Fully transparent pixels over hidden colours, and half transparent ones,
// away from the picture's edge when `insideOnly`.
std::vector<Pixel> withTransparency(std::vector<Pixel> pixels, int width, int height,
                                    bool insideOnly) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool edge = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            Pixel& pixel = pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            const int i = x + 3 * y;
            if (edge && insideOnly) {
                continue;
            }
            if (i % 7 == 0) {
                pixel = Pixel(std::uint8_t(i), 5, 5, 0);
            } else if (i % 5 == 0) {
                pixel.alpha = 100;
            }
        }
    }
    return pixels;
}

std::vector<Pixel> doubledInWidth(const std::vector<Pixel>& pixels) {
    std::vector<Pixel> doubled;
    for (const Pixel& pixel : pixels) {
        doubled.insert(doubled.end(), {pixel, pixel});
    }
    return doubled;
}

// An indexed file of 5 entries listed in another order than the pixels
// meet them, one of them unused and one repeated, with or without tRNS
// (alpha 0 and 128).
PngPicture indexedPicture(int width, int height, bool withTrns) {
    std::vector<std::uint16_t> indices;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            indices.push_back(std::uint16_t(4 - (x + 2 * y) / 3 % 4));
        }
    }
    PngPicture file = picture(std::uint32_t(width), std::uint32_t(height), 8, indexed, indices);
    const Bytes plte = palette({{9, 9, 9, 255},
                                {200, 30, 30, 255},
                                {40, 60, 160, 255},
                                {200, 30, 30, 255},
                                {250, 240, 200, 255}});
    return withChunks(file, withTrns ? join(plte, transparency({255, 0, 128}, false)) : plte);
}

struct PassesCase {
    std::string name;
    Bytes file;
};

void PrintTo(const PassesCase& test, std::ostream* out) {
    *out << test.name;
}

constexpr int width = 37;
constexpr int height = 23;

std::vector<PassesCase> passesCases() {
    const std::vector<Pixel> bands = testing_support::diagonalBands(width, height);
    // Big enough for 250 colours to fill their palette.
    constexpr int wide = 90;
    constexpr int high = 60;
    const std::vector<Pixel> blocks = manyColorBands(wide, high, 250);
    return {
        {"OpaqueFewColors", truecolorPicture(width, height, bands, false).file()},
        {"TransparentEdges",
         truecolorPicture(width, height, withTransparency(bands, width, height, false), true)
             .file()},
        {"OpaqueManyColors", truecolorPicture(wide, high, blocks, false).file()},
        {"TransparentInsideManyColors",
         truecolorPicture(wide, high,
                          withTransparency(manyColorBands(wide, high, 120), wide, high, true), true)
             .file()},
        {"IndexedWithTrns", indexedPicture(width, height, true).file()},
        {"IndexedWithoutTrns", indexedPicture(width, height, false).file()},
        {"Interlaced",
         interlaced(
             truecolorPicture(width, height, withTransparency(bands, width, height, false), true))
             .file()},
        {"DoubledWidth", truecolorPicture(2 * width, height, doubledInWidth(bands), false).file()},
    };
}

// How the tool writes PNG files, and as encode() does by default.
struct Writing {
    bool truecolor;
    bool loadedPaletteFirst;
};

class PngPasses : public testing::Test {
  protected:
    std::string at(const std::string& name) const { return (folder.path() / name).string(); }

    pixsmooth::PassesOptions options(Writing writing, bool withLoaded = true) const {
        pixsmooth::PassesOptions passes;
        passes.loadedPath = withLoaded ? at("loaded.png") : "";
        passes.smoothedPath = at("smoothed.png");
        passes.smoothing.threads = 3;
        passes.truecolor = writing.truecolor;
        passes.loadedPaletteFirst = writing.loadedPaletteFirst;
        return passes;
    }

    // The files the in-memory path writes of `input`: load(), smooth(),
    // encode() with the palettes the tool gives them.
    std::pair<Bytes, Bytes> expectedFiles(const std::string& input, Writing writing) const {
        const auto loaded = pixsmooth::load(input);
        EXPECT_TRUE(loaded.ok());
        const auto smoothed = pixsmooth::smooth(loaded.value);
        EXPECT_TRUE(smoothed.ok());
        std::vector<Pixel> order;
        if (writing.loadedPaletteFirst) {
            order = !loaded.value.palette.empty() || writing.truecolor
                        ? loaded.value.palette
                        : pixsmooth::exactColorsInOrder(loaded.value).value;
        }
        const std::vector<Pixel> loadedOrder =
            writing.loadedPaletteFirst ? loaded.value.palette : std::vector<Pixel>{};
        const auto loadedFile = pixsmooth::encode(loaded.value, pixsmooth::Format::Png,
                                                  EncodeOptions{writing.truecolor, loadedOrder});
        const auto smoothedFile = pixsmooth::encode(smoothed.value, pixsmooth::Format::Png,
                                                    EncodeOptions{writing.truecolor, order});
        EXPECT_TRUE(loadedFile.ok() && smoothedFile.ok());
        return {loadedFile.value, smoothedFile.value};
    }

    testing_support::TemporaryFolder folder;
};

class PngPassesOfFiles : public PngPasses, public testing::WithParamInterface<PassesCase> {};

// Both files byte for byte as the in-memory path writes them, in bands of
// one row, of 7 and of the whole picture, as the tool writes them, with
// --truecolor, and as encode() writes them by default.
TEST_P(PngPassesOfFiles, WriteWhatLoadSmoothAndEncodeWrite) {
    testing_support::writeFile(at("in.png"), GetParam().file);
    for (const Writing writing :
         {Writing{false, true}, Writing{true, true}, Writing{false, false}}) {
        const auto [loadedFile, smoothedFile] = expectedFiles(at("in.png"), writing);
        for (const int bandRows : {1, 7, 1000}) {
            SCOPED_TRACE("truecolor " + std::to_string(writing.truecolor) + ", palette first " +
                         std::to_string(writing.loadedPaletteFirst) + ", bands of " +
                         std::to_string(bandRows));
            const auto result =
                pixsmooth::detail::smoothPngInPasses(at("in.png"), options(writing), bandRows);
            ASSERT_TRUE(result && result->ok()) << (result ? result->detail : "not streamed");
            EXPECT_TRUE(result->value.streamed);
            EXPECT_EQ(result->value.loadedSave.value, loadedFile.size());
            EXPECT_EQ(result->value.smoothedSave.value, smoothedFile.size());
            EXPECT_TRUE(readFile(at("loaded.png")) == loadedFile);
            EXPECT_TRUE(readFile(at("smoothed.png")) == smoothedFile);
            fs::remove(at("loaded.png"));
            fs::remove(at("smoothed.png"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PngPassesOfFiles, testing::ValuesIn(passesCases()),
                         [](const auto& info) { return info.param.name; });

// The cases cover every way the smoothed file is written: indexed from the
// kept indices, RGB once the colours overflow, and RGBA smoothed again
// where only the whole picture tells its alpha (with --truecolor, RGBA is
// known from a transparent edge).
TEST_F(PngPasses, CasesCoverEveryKindOfSmoothedFile) {
    std::vector<std::uint8_t> kinds;
    for (const PassesCase& test : passesCases()) {
        testing_support::writeFile(at("in.png"), test.file);
        kinds.push_back(expectedFiles(at("in.png"), {false, true}).second[25]);
    }
    EXPECT_EQ(kinds, (std::vector<std::uint8_t>{indexed, indexed, rgb, rgba, indexed, indexed,
                                                indexed, indexed}));
}

// The smoothed file of the staircase of white and black, worked by hand:
// the loaded picture's two colours first, then the blend's two greys in the
// order they first appear; 4 entries take 2 bits an index.
TEST_F(PngPasses, StaircaseGivesItsGreysAfterTheLoadedColors) {
    std::vector<Pixel> pixels;
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            pixels.push_back(x <= y ? Pixel(255, 255, 255) : Pixel(0, 0, 0));
        }
    }
    testing_support::writeFile(at("in.png"), truecolorPicture(5, 5, pixels, false).file());
    const auto result =
        pixsmooth::detail::smoothPngInPasses(at("in.png"), options({false, true}), 2);
    ASSERT_TRUE(result && result->ok());
    const Bytes file = readFile(at("smoothed.png"));
    EXPECT_EQ(file[24], 2);
    EXPECT_EQ(file[25], indexed);
    const Bytes plte =
        palette({{255, 255, 255, 255}, {0, 0, 0, 255}, {209, 209, 209, 255}, {45, 45, 45, 255}});
    EXPECT_TRUE(std::search(file.begin(), file.end(), plte.begin(), plte.end()) != file.end());
    const auto smoothed = pixsmooth::decode(file);
    ASSERT_TRUE(smoothed.ok());
    const auto grey = [](int level) {
        return Pixel(std::uint8_t(level), std::uint8_t(level), std::uint8_t(level));
    };
    const std::vector<Pixel> inner = {grey(209), grey(45),  grey(0),   grey(255), grey(209),
                                      grey(45),  grey(255), grey(255), grey(209)};
    for (int y = 1; y < 4; ++y) {
        for (int x = 1; x < 4; ++x) {
            EXPECT_EQ(smoothed.value.pixels[std::size_t(y) * 5 + std::size_t(x)],
                      inner[std::size_t(y - 1) * 3 + std::size_t(x - 1)])
                << x << ", " << y;
        }
    }
}

// A file load() or smooth() refuses fails the same way, leaving nothing
// behind and an existing file as it was: 300 colours, counted over the
// whole picture, and image data damaged in the middle.
TEST_F(PngPasses, FailsAsLoadAndSmoothFailLeavingNothing) {
    const std::vector<Pixel> many = manyColorBands(120, 90, 300);
    Bytes damaged =
        truecolorPicture(width, height, testing_support::diagonalBands(width, height), false)
            .file(4);
    // The CRC of the second of four image data chunks.
    std::size_t second = firstIdat(damaged);
    second += 12 + readBigEndian32(damaged, second);
    damaged = withFlippedByte(damaged, second + 8 + readBigEndian32(damaged, second));
    for (const Bytes& file : {truecolorPicture(120, 90, many, false).file(), damaged}) {
        testing_support::writeFile(at("in.png"), file);
        auto expected = pixsmooth::load(at("in.png"));
        pixsmooth::Result<pixsmooth::Image> smoothed;
        if (expected) {
            smoothed = pixsmooth::smooth(expected.value);
        }
        const auto& failed = expected ? smoothed : expected;
        ASSERT_FALSE(failed.ok());
        testing_support::writeFile(at("smoothed.png"), {1, 2, 3});
        for (const int bandRows : {1, 7}) {
            const auto result = pixsmooth::detail::smoothPngInPasses(
                at("in.png"), options({false, true}), bandRows);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->failure, failed.failure);
            EXPECT_EQ(result->detail, failed.detail);
            EXPECT_EQ(result->cause.value, failed.cause.value);
            EXPECT_EQ(pixsmooth::failureText(*result), pixsmooth::failureText(failed));
            EXPECT_FALSE(fs::exists(at("loaded.png")));
            EXPECT_TRUE(readFile(at("smoothed.png")) == (Bytes{1, 2, 3}));
            EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 2);
        }
    }
}

// The public call takes PNG files too; a file of another kind is left to
// the caller.
TEST_F(PngPasses, PublicCallTakesPngFiles) {
    testing_support::writeFile(at("in.png"), indexedPicture(width, height, true).file());
    const auto result = pixsmooth::smoothFileInPasses(at("in.png"), options({false, false}, false));
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.value.streamed);
    EXPECT_EQ(result.value.colors.colors, 4U);
    EXPECT_TRUE(readFile(at("smoothed.png")) == expectedFiles(at("in.png"), {false, false}).second);
    testing_support::writeFile(at("in.txt"), {'n', 'o'});
    EXPECT_FALSE(pixsmooth::detail::smoothPngInPasses(at("in.txt"), options({false, false})));
}

} // namespace
