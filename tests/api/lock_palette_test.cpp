// SPDX-License-Identifier: MIT
// The public header's lock to a palette: SmoothOptions::lockPalette, and
// colorsInOrder for the palette a picture already has.
#include <algorithm>
#include <gtest/gtest.h>
#include <pixsmooth/pixsmooth.hpp>
#include <vector>

namespace {

using pixsmooth::Failure;
using pixsmooth::Image;
using pixsmooth::ImageView;
using pixsmooth::Pixel;

const Pixel white(255, 255, 255);
const Pixel black(0, 0, 0);
const Pixel transparent(0, 0, 0, 0);
const Pixel darkGrey(50, 50, 50);
const Pixel lightGrey(200, 200, 200);

// The 5 x 5 staircase of `step` on `background`: row y holds y + 1 pixels
// of `step`. Unlocked, (2, 2) takes 82 % of the step and (2, 1) 18 %: on
// black, grey 209 and grey 45.
Image staircase(Pixel step, Pixel background) {
    Image picture{5, 5, {}};
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            picture.pixels.push_back(x <= y ? step : background);
        }
    }
    return picture;
}

Pixel at(const Image& picture, int x, int y) {
    return picture.pixels[std::size_t(y) * std::size_t(picture.width) + std::size_t(x)];
}

bool allIn(const Image& picture, const std::vector<Pixel>& colors) {
    return std::all_of(picture.pixels.begin(), picture.pixels.end(), [&colors](const Pixel& pixel) {
        return std::find(colors.begin(), colors.end(), pixel) != colors.end();
    });
}

// White is not in the palette: the edge's white pixels are mapped too.
TEST(LockPalette, BlendsAndEdgeTakeTheNearestPaletteColour) {
    const std::vector<Pixel> palette = {black, darkGrey, lightGrey};
    const auto locked = pixsmooth::smooth(staircase(white, black), {.lockPalette = palette});
    ASSERT_TRUE(locked) << pixsmooth::failureText(locked);
    EXPECT_EQ(at(locked.value, 2, 2), lightGrey);
    EXPECT_EQ(at(locked.value, 2, 1), darkGrey);
    EXPECT_EQ(at(locked.value, 0, 0), lightGrey);
    EXPECT_EQ(at(locked.value, 4, 0), black);
    EXPECT_TRUE(allIn(locked.value, palette));
}

// A blend's alpha decides first: 82 % of the white step is opaque enough to
// stay, 18 % is not, and the background stays transparent although the
// palette has no transparent colour.
TEST(LockPalette, TransparentBackgroundStaysTransparent) {
    const std::vector<Pixel> palette = {black, white};
    const auto locked =
        pixsmooth::smooth(staircase(white, Pixel(9, 9, 9, 0)), {.lockPalette = palette});
    ASSERT_TRUE(locked);
    EXPECT_EQ(at(locked.value, 2, 2), white);
    EXPECT_EQ(at(locked.value, 2, 1), transparent);
    EXPECT_EQ(at(locked.value, 4, 0), transparent);
    EXPECT_TRUE(allIn(locked.value, {black, white, transparent}));
}

// A sprite sheet is locked as a whole: two staircase cells side by side,
// each cell's blends taking the palette's colours as a lone staircase does.
TEST(LockPalette, ASheetsCellsAreLockedToo) {
    const Image cell = staircase(white, black);
    Image sheet{10, 5, {}};
    for (int y = 0; y < 5; ++y) {
        for (int copy = 0; copy < 2; ++copy) {
            for (int x = 0; x < 5; ++x) {
                sheet.pixels.push_back(at(cell, x, y));
            }
        }
    }
    const std::vector<Pixel> palette = {black, darkGrey, lightGrey};
    const auto locked = pixsmooth::smooth(
        sheet, {.grid = {.cellWidth = 5, .cellHeight = 5}, .lockPalette = palette});
    ASSERT_TRUE(locked) << pixsmooth::failureText(locked);
    for (const int left : {0, 5}) {
        EXPECT_EQ(at(locked.value, left + 2, 2), lightGrey) << left;
        EXPECT_EQ(at(locked.value, left + 2, 1), darkGrey) << left;
    }
    EXPECT_TRUE(allIn(locked.value, palette));
}

// smoothInto locks the caller's rows, not the whole buffer behind them.
TEST(LockPalette, SmoothIntoLocksTheTargetRowsOnly) {
    const Pixel padding(0, 0, 255);
    std::vector<Pixel> buffer(7 * 5, padding);
    const std::vector<Pixel> palette = {black, darkGrey, lightGrey};
    const auto counted = pixsmooth::smoothInto(staircase(white, black), {5, 5, buffer.data(), 7},
                                               {.lockPalette = palette});
    ASSERT_TRUE(counted);
    EXPECT_EQ(buffer[2 * 7 + 2], lightGrey);
    EXPECT_EQ(buffer[1 * 7 + 2], darkGrey);
    EXPECT_EQ(buffer[2 * 7 + 5], padding);
}

TEST(LockPalette, MoreThan256ColoursAreRefused) {
    const std::vector<Pixel> palette(257, white);
    const auto locked = pixsmooth::smooth(staircase(white, black), {.lockPalette = palette});
    EXPECT_EQ(locked.failure, Failure::InvalidArgument);
    EXPECT_EQ(locked.detail, "a lock palette of 257 colors, above 256");
    const std::vector<Pixel> most(256, white);
    EXPECT_TRUE(pixsmooth::smooth(staircase(white, black), {.lockPalette = most}));
}

// Rows of a wider buffer, top first, each left to right; every transparent
// pixel is transparent black, alpha tells colours apart.
TEST(ColorsInOrder, FirstAppearanceRowByRow) {
    const Pixel red(255, 0, 0);
    const Pixel halfRed(255, 0, 0, 128);
    const Pixel skipped(1, 2, 3);
    const std::vector<Pixel> pixels = {red,   Pixel(5, 6, 7, 0), skipped, white, halfRed, skipped,
                                       black, transparent,       skipped};
    const auto colors = pixsmooth::colorsInOrder(ImageView(2, 3, pixels.data(), 3));
    ASSERT_TRUE(colors);
    EXPECT_EQ(colors.value, (std::vector<Pixel>{red, transparent, white, halfRed, black}));
}

TEST(ColorsInOrder, MoreThan256ColoursAreCounted) {
    Image picture{300, 1, {}};
    for (int x = 0; x < 300; ++x) {
        picture.pixels.emplace_back(x & 0xFF, x >> 8, 0);
    }
    const auto colors = pixsmooth::colorsInOrder(picture);
    EXPECT_EQ(colors.failure, Failure::TooManyColors);
    EXPECT_EQ(colors.cause.value, 300U);
    EXPECT_EQ(pixsmooth::colorsInOrder(ImageView(2, 2, nullptr)).failure, Failure::InvalidArgument);
}

} // namespace
