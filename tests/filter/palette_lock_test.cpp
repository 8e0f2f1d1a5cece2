// SPDX-License-Identifier: MIT
#include "filter/palette_lock.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace pixsmooth::detail;

namespace {

const Pixel black(0, 0, 0);
const Pixel grey(128, 128, 128);
const Pixel white(255, 255, 255);
const Pixel transparent(0, 0, 0, 0);

struct NearestCase {
    const char* why;
    std::vector<Pixel> palette;
    Pixel pixel;
    Pixel nearest;
};

// Each worked out by hand from the OKLab squared distances, which the
// comment gives (to the first entry, the second, ...). Those marked with
// the term they hinge on change when that term is left out of the distance;
// those marked "sRGB" give another answer by the distance of red, green and
// blue.
const NearestCase nearestCases[] = {
    {"a half-and-half blend of a ramp's ends takes its middle (0.356, 0, 0.163)",
     {black, grey, white},
     Pixel(127, 127, 127),
     grey},
    {"the ramp's last entry (0.694, 0.054, 0.028)",
     {black, grey, white},
     Pixel(200, 200, 200),
     white},
    {"just below the lightness halfway to grey (0.0883, 0.0916, 0.494)",
     {black, grey, white},
     Pixel(45, 45, 45),
     black},
    {"just above it, sRGB: black (0.0907, 0.0892, 0.488)",
     {black, grey, white},
     Pixel(46, 46, 46),
     grey},
    {"a dark blue, sRGB: black (0.090, 0.063)",
     {black, Pixel(0, 0, 255)},
     Pixel(0, 0, 112),
     Pixel(0, 0, 255)},
    {"lightness (0.050, 0.628)", {black, white}, Pixel(0, 32, 0), black},
    {"green-red (0.116, 0.194)", {black, Pixel(255, 0, 0)}, Pixel(0, 64, 0), black},
    {"blue-yellow (0.197, 0.275)", {black, Pixel(255, 0, 0)}, Pixel(0, 0, 192), black},
    {"lightness and blue-yellow (0.188, 0.182)",
     {white, Pixel(0, 255, 0)},
     Pixel(192, 96, 0),
     Pixel(0, 255, 0)},
};

TEST(PaletteLock, NearestColourByOkLab) {
    for (const NearestCase& test : nearestCases) {
        EXPECT_EQ(NearestColors(test.palette).nearest(test.pixel), test.nearest) << test.why;
    }
}

// The published values of the space: white has lightness 1 and no hue.
TEST(PaletteLock, OkLabOfWhiteAndBlue) {
    const OkLab whiteLab = okLabOf(white);
    EXPECT_NEAR(whiteLab.lightness, 1.0, 1e-4);
    EXPECT_NEAR(whiteLab.greenRed, 0.0, 1e-4);
    EXPECT_NEAR(whiteLab.blueYellow, 0.0, 1e-4);
    const OkLab blue = okLabOf(Pixel(0, 0, 255));
    EXPECT_NEAR(blue.lightness, 0.4520, 1e-3);
    EXPECT_NEAR(blue.greenRed, -0.0325, 1e-3);
    EXPECT_NEAR(blue.blueYellow, -0.3115, 1e-3);
}

const NearestCase alphaCases[] = {
    {"transparent with a hidden colour: transparent black",
     {black, white},
     Pixel(250, 250, 250, 0),
     transparent},
    {"a blend of alpha 127 with an opaque palette",
     {black, white},
     Pixel(255, 255, 255, 127),
     transparent},
    {"a blend of alpha 128 with an opaque palette",
     {black, white},
     Pixel(250, 250, 250, 128),
     white},
    {"the palette's own transparent entry",
     {black, Pixel(255, 0, 255, 0)},
     transparent,
     Pixel(255, 0, 255, 0)},
    {"the first of the transparent entries, whatever their colours",
     {Pixel(1, 2, 3, 0), white, Pixel(250, 250, 250, 0)},
     Pixel(255, 255, 255, 0),
     Pixel(1, 2, 3, 0)},
    {"a transparent entry that is the pixel stays",
     {Pixel(1, 2, 3, 0), Pixel(4, 5, 6, 0)},
     Pixel(4, 5, 6, 0),
     Pixel(4, 5, 6, 0)},
    {"the nearest alpha before the nearest colour",
     {Pixel(255, 0, 0), Pixel(0, 0, 255, 128)},
     Pixel(255, 0, 0, 150),
     Pixel(0, 0, 255, 128)},
    {"the nearest colour among the entries of that alpha",
     {Pixel(0, 0, 0, 100), Pixel(255, 255, 255, 100), Pixel(255, 255, 255)},
     Pixel(40, 40, 40, 90),
     Pixel(0, 0, 0, 100)},
    {"alphas as far above as below: the nearer colour",
     {Pixel(0, 0, 0, 100), Pixel(255, 255, 255, 200)},
     Pixel(250, 250, 250, 150),
     Pixel(255, 255, 255, 200)},
    {"alphas as far above as below, colours as near: the first in the palette",
     {Pixel(9, 9, 9, 200), Pixel(9, 9, 9, 100)},
     Pixel(9, 9, 9, 150),
     Pixel(9, 9, 9, 200)},
};

TEST(PaletteLock, AlphaFirstThenColour) {
    for (const NearestCase& test : alphaCases) {
        EXPECT_EQ(NearestColors(test.palette).nearest(test.pixel), test.nearest) << test.why;
    }
}

// Every palette colour maps to itself, the last included, although an
// earlier one lies as near by the distance (equal entries, transparent ones).
TEST(PaletteLock, PaletteColoursStayThemselves) {
    const std::vector<Pixel> palette = {Pixel(9, 9, 9, 0), black, Pixel(7, 7, 7, 0), white,
                                        Pixel(5, 5, 5, 0)};
    const NearestColors colors(palette);
    for (const Pixel& color : palette) {
        EXPECT_EQ(colors.nearest(color), color);
    }
}

// Lookups that differ in one component only, each right after the other, so
// that a cache keyed without that component answers with the one before.
TEST(PaletteLock, CacheTellsEveryComponentApart) {
    const std::vector<Pixel> palette = {black, white, Pixel(255, 0, 0), Pixel(0, 255, 0),
                                        Pixel(0, 0, 255)};
    const NearestColors colors(palette);
    NearestCache cache(colors);
    const std::pair<Pixel, Pixel> lookups[] = {
        {Pixel(255, 255, 0), Pixel(0, 255, 0)},
        {Pixel(255, 0, 0), Pixel(255, 0, 0)},
        {black, black},
        {Pixel(0, 0, 255), Pixel(0, 0, 255)},
        {Pixel(0, 0, 255, 0), transparent},
        {Pixel(0, 0, 255), Pixel(0, 0, 255)},
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& [pixel, nearest] : lookups) {
            EXPECT_EQ(cache.nearest(pixel), nearest)
                << int{pixel.red} << "," << int{pixel.green} << "," << int{pixel.blue} << ","
                << int{pixel.alpha} << " in round " << round;
        }
    }
}

// Far more colours than the cache has slots, each met several times: the
// cache gives what the search gives, slots shared or not.
TEST(PaletteLock, CacheAgreesWithTheSearch) {
    const std::vector<Pixel> palette = {black, grey, white, Pixel(200, 40, 40),
                                        Pixel(40, 40, 200, 128)};
    const NearestColors colors(palette);
    NearestCache cache(colors);
    std::mt19937 random(7);
    std::vector<Pixel> pixels(20000);
    for (Pixel& pixel : pixels) {
        const std::uint32_t bits = random();
        pixel = Pixel(bits & 0xFF, (bits >> 8) & 0xFF, (bits >> 16) & 0xFF, (bits >> 24) & 0xFF);
    }
    for (int round = 0; round < 3; ++round) {
        for (const Pixel& pixel : pixels) {
            ASSERT_EQ(cache.nearest(pixel), colors.nearest(pixel));
        }
    }
}

// Rows apart from their stride, the gap left alone, with as many threads
// as rows and more.
TEST(PaletteLock, LockReplacesEveryPixelOfTheRows) {
    const Pixel gap(1, 2, 3);
    for (const unsigned threads : {1U, 3U, 8U}) {
        std::vector<Pixel> pixels = {Pixel(127, 127, 127),
                                     Pixel(10, 10, 10),
                                     gap,
                                     Pixel(250, 250, 250),
                                     Pixel(255, 255, 255, 20),
                                     gap,
                                     Pixel(46, 46, 46),
                                     grey,
                                     gap};
        lockToPalette({pixels.data(), 3}, 2, 3, std::vector<Pixel>{black, grey, white}, threads);
        EXPECT_EQ(pixels,
                  (std::vector<Pixel>{grey, black, gap, white, transparent, gap, grey, grey, gap}))
            << threads << " threads";
    }
}

} // namespace
