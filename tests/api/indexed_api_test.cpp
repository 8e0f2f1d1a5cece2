// SPDX-License-Identifier: MIT
// The public header's palette: Image::palette from load() and PictureFile,
// EncodeOptions through encode() and save(), and exactColorsInOrder().
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <pixsmooth/pixsmooth.hpp>
#include <vector>

namespace {

using pixsmooth::Failure;
using pixsmooth::Format;
using pixsmooth::Image;
using pixsmooth::Pixel;

// Adjacent string literals are joined at compile time, so PIXSMOOTH_SOURCE_DIR has to expand to a
// literal; a variable would not build here.
const char* const fixture = PIXSMOOTH_SOURCE_DIR "/tests/png/fixtures/indexed_unused.png";
// Its palette: entries 1 and 4 unused, entry 0 transparent, entry 5 half.
const std::vector<Pixel> fixturePalette = {Pixel(255, 0, 255, 0), Pixel(250, 250, 250),
                                           Pixel(20, 20, 120),    Pixel(240, 200, 40),
                                           Pixel(0, 0, 0),        Pixel(200, 30, 30, 128)};

// Both ways of reading are held to the same vector, so order, unused entries and the magenta
// hidden under alpha 0 in entry 0 all have to come through.
TEST(IndexedApi, LoadAndPictureFileKeepThePalette) {
    EXPECT_EQ(pixsmooth::load(fixture).value.palette, fixturePalette);
    auto file = pixsmooth::PictureFile::open(fixture);
    ASSERT_TRUE(file);
    EXPECT_EQ(file.value.readPicture().value.palette, fixturePalette);
}

// save() passes its encoding to the PNG file; a TGA file takes none.
TEST(IndexedApi, SaveWritesTheGivenPaletteOrder) {
    const testing_support::TemporaryFolder folder;
    const Image picture{2, 1, {Pixel(1, 1, 1), Pixel(2, 2, 2)}};
    const std::vector<Pixel> order = {Pixel(2, 2, 2), Pixel(9, 9, 9)};
    const std::string path = (folder.path() / "out.png").string();
    ASSERT_TRUE(pixsmooth::save(path, picture, Format::Png, {.encoding = {.paletteOrder = order}}));
    const auto loaded = pixsmooth::load(path);
    // The given order comes first, with (9, 9, 9) kept though no pixel uses it; (1, 1, 1), which
    // the order lacks, is appended as entry 2.
    EXPECT_EQ(loaded.value.palette, (std::vector<Pixel>{order[0], order[1], Pixel(1, 1, 1)}));
    EXPECT_EQ(loaded.value.pixels, picture.pixels);

    ASSERT_TRUE(pixsmooth::save(path, picture, Format::Png, {.encoding = {.truecolor = true}}));
    EXPECT_TRUE(pixsmooth::load(path).value.palette.empty());
    EXPECT_EQ(pixsmooth::encode(picture, Format::Tga, {.paletteOrder = order}).value,
              pixsmooth::encode(picture, Format::Tga).value);
}

TEST(IndexedApi, ExactColorsInOrder) {
    const Image picture{3,
                        2,
                        {Pixel(5, 5, 5), Pixel(1, 1, 1), Pixel(5, 5, 5), Pixel(1, 1, 1, 0),
                         Pixel(3, 3, 3), Pixel(1, 1, 1)}};
    // Repeats are dropped, but (1, 1, 1) with alpha 0 stays apart from the opaque one and keeps
    // its hidden colour, where colorsInOrder() would give transparent black.
    EXPECT_EQ(
        pixsmooth::exactColorsInOrder(picture).value,
        (std::vector<Pixel>{Pixel(5, 5, 5), Pixel(1, 1, 1), Pixel(1, 1, 1, 0), Pixel(3, 3, 3)}));
    Image many{257, 1, {}};
    for (int i = 0; i < 257; ++i) {
        // Green takes the ninth bit: i = 256 gives (0, 1, 0), not a second (0, 0, 0), so all 257
        // colours differ.
        many.pixels.emplace_back(std::uint8_t(i), std::uint8_t(i >> 8), 0);
    }
    const auto tooMany = pixsmooth::exactColorsInOrder(many);
    // One colour above 256 is a success with an empty list, so a caller has to look at the list as
    // well as at ok().
    EXPECT_TRUE(tooMany.ok());
    EXPECT_TRUE(tooMany.value.empty());
    EXPECT_EQ(pixsmooth::exactColorsInOrder(pixsmooth::ImageView(2, 2, nullptr)).failure,
              Failure::InvalidArgument);
}

} // namespace
