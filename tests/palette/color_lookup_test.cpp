// SPDX-License-Identifier: MIT
// The look-up behind the palette's indexing: one slot a colour under a hash
// that changes as colours come, pixels taken eight at a time, runs taken
// without a look-up. Every expectation is worked out from how the pixels
// were made, not from another indexing.
#include "palette/color_lookup.hpp"
#include "palette/index_scan.hpp"
#include "palette/palette.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace pixsmooth::detail;

namespace {

constexpr std::uint8_t unwritten = 0xEE;

std::vector<std::uint8_t> bgrOf(const std::vector<Pixel>& pixels) {
    std::vector<std::uint8_t> bytes;
    for (const Pixel& pixel : pixels) {
        bytes.insert(bytes.end(), {pixel.blue, pixel.green, pixel.red});
    }
    return bytes;
}

std::vector<Pixel> colorsOf(const Palette& palette) {
    return {palette.colors.begin(), palette.colors.begin() + palette.count};
}

struct Indexed {
    bool fits = false;
    std::vector<std::uint8_t> indices;
    std::vector<Pixel> palette;
};

// The pixels through one indexer in bands of `band` pixels, from pixels or
// from three-byte pixels; unwritten indices keep the value `unwritten`.
Indexed indexInBands(const std::vector<Pixel>& pixels, std::size_t band, bool fromBgr) {
    const std::vector<std::uint8_t> bgr = bgrOf(pixels);
    Indexed result{true, std::vector<std::uint8_t>(pixels.size(), unwritten), {}};
    ColorIndexer indexer;
    for (std::size_t first = 0; first < pixels.size() && result.fits; first += band) {
        const std::size_t count = std::min(band, pixels.size() - first);
        const auto indices = std::span(result.indices).subspan(first, count);
        result.fits = fromBgr
                          ? indexer.indexBgr(std::span(bgr).subspan(3 * first, 3 * count), indices)
                          : indexer.indexPixels(std::span(pixels).subspan(first, count), indices);
    }
    result.palette = colorsOf(indexer.palette());
    return result;
}

// The pixels through every entry point: the whole picture's call, and the
// indexer in one band and in bands of 5 and of 64 pixels, from pixels and,
// when all are opaque, from three-byte pixels.
std::vector<std::pair<std::string, Indexed>> indexEveryWay(const std::vector<Pixel>& pixels) {
    std::vector<std::pair<std::string, Indexed>> ways;
    const Result<IndexedPicture> whole = indexPixels(pixels);
    ways.emplace_back("indexPixels",
                      Indexed{whole.ok(), whole.value.indices, colorsOf(whole.value.palette)});
    const bool opaque =
        std::all_of(pixels.begin(), pixels.end(), [](const Pixel& p) { return p.alpha == 255; });
    for (const std::size_t band : {pixels.size(), std::size_t{5}, std::size_t{64}}) {
        for (const bool fromBgr : {false, true}) {
            if (fromBgr && !opaque) {
                continue;
            }
            ways.emplace_back((fromBgr ? "indexBgr, band " : "indexPixels, band ") +
                                  std::to_string(band),
                              indexInBands(pixels, band, fromBgr));
        }
    }
    return ways;
}

// Colours meant to share slots: they differ in one byte or in alpha alone,
// or only in their highest or lowest bits, where a hash of few bits looks.
std::vector<Pixel> lookalikeColors() {
    std::vector<Pixel> colors;
    for (int n = 0; n < 32; ++n) {
        colors.emplace_back(n, 0, 0);
        colors.emplace_back(0, 0, 4 + (n << 3));
        colors.emplace_back(200, 100, 50, 255 - n);
        colors.emplace_back(128, n, 128);
    }
    for (int n = 0; n < 128; ++n) {
        colors.emplace_back(0x80, 0x40, static_cast<std::uint8_t>(2 * n + 1));
    }
    return colors;
}

// Every colour met first in order, then again and again in a shuffled order,
// singly and in runs of all lengths up to nine: each pixel's index is the
// place of its colour in the list, and the palette is the list. 256 colours
// fill the table to the size where hashes that give each colour a slot of
// its own are few, so its slots are rebuilt on the way.
TEST(ColorLookup, ManyColoursEachKeepTheirIndexThroughRebuiltTables) {
    std::mt19937 random(2024);
    std::vector<std::vector<Pixel>> palettes = {lookalikeColors()};
    for (int seed = 0; seed < 8; ++seed) {
        std::vector<Pixel> colors;
        for (int n = 0; n < 256; ++n) {
            // Distinct by their first two bytes, random in the others.
            colors.emplace_back(n, seed, random() & 0xFF, seed % 2 == 0 ? 255 : 1 + random() % 255);
        }
        palettes.push_back(colors);
    }
    for (const std::vector<Pixel>& colors : palettes) {
        ASSERT_EQ(colors.size(), 256u);
        std::vector<Pixel> pixels = colors;
        std::vector<std::uint8_t> expected(256);
        std::iota(expected.begin(), expected.end(), 0);
        while (pixels.size() < 6000) {
            const std::uint8_t index = random() % 256;
            const std::size_t run = random() % 9 + 1;
            pixels.insert(pixels.end(), run, colors[index]);
            expected.insert(expected.end(), run, index);
        }
        for (const auto& [way, indexed] : indexEveryWay(pixels)) {
            SCOPED_TRACE(way);
            ASSERT_TRUE(indexed.fits);
            EXPECT_TRUE(indexed.indices == expected);
            EXPECT_EQ(indexed.palette, colors);
        }
    }
}

// With no other hash tried, colours that share a slot stay out of the
// table: they are found in the palette, and never added twice.
TEST(ColorLookup, ColoursLeftWithoutASlotAreFoundInThePalette) {
    std::vector<Pixel> pixels;
    for (int n = 0; n < 256; ++n) {
        // Thirty of these share a slot with another under the first hash.
        pixels.emplace_back(n, n * 151 + 7, n * 97);
    }
    std::vector<std::uint8_t> expected(256);
    std::iota(expected.begin(), expected.end(), 0);
    for (int n = 0; n < 256; ++n) {
        pixels.insert(pixels.end(), n % 10, pixels[(n * 7) % 256]);
        expected.insert(expected.end(), n % 10, static_cast<std::uint8_t>((n * 7) % 256));
    }
    for (const bool fromBgr : {false, true}) {
        Palette palette;
        ColorLookup lookup(palette, 0);
        std::vector<std::uint8_t> indices(pixels.size(), unwritten);
        const std::vector<std::uint8_t> bgr = bgrOf(pixels);
        ASSERT_TRUE(fromBgr ? indexBgrRange(bgr, indices, lookup)
                            : indexPixelRange(pixels, indices, lookup));
        EXPECT_EQ(indices, expected) << fromBgr;
        EXPECT_EQ(colorsOf(palette), std::vector<Pixel>(pixels.begin(), pixels.begin() + 256));
        EXPECT_EQ(lookup.indexOf(keyOf(Pixel(1, 2, 3))), paletteFull);
    }
}

// Pairs of colours one step apart, in alternation: a look-up that matched on
// part of a colour, or took a run of one for a run of the other, gives one
// index to both. White too, whose key differs from the mark of an empty slot
// in the alpha byte alone.
TEST(ColorLookup, ColoursOneByteOrTheAlphaApart) {
    const Pixel grey(10, 20, 30);
    const Pixel white(255, 255, 255);
    const std::vector<std::pair<Pixel, Pixel>> pairs = {
        {grey, Pixel(11, 20, 30)},          {grey, Pixel(10, 21, 30)},
        {grey, Pixel(10, 20, 31)},          {grey, Pixel(10, 20, 30, 254)},
        {grey, Pixel(10, 20, 30, 1)},       {white, Pixel(254, 255, 255)},
        {white, Pixel(255, 255, 255, 254)}, {Pixel(0, 0, 0), white}};
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(testing::PrintToString(
            std::vector<int>{second.red, second.green, second.blue, second.alpha}));
        // Runs of 1 to 17: some end within a block of eight, some fill one.
        std::vector<Pixel> pixels;
        std::vector<std::uint8_t> expected;
        for (std::size_t run = 1; run <= 17; ++run) {
            pixels.insert(pixels.end(), run, first);
            expected.insert(expected.end(), run, 0);
            pixels.insert(pixels.end(), run, second);
            expected.insert(expected.end(), run, 1);
        }
        for (const auto& [way, indexed] : indexEveryWay(pixels)) {
            SCOPED_TRACE(way);
            ASSERT_TRUE(indexed.fits);
            EXPECT_EQ(indexed.indices, expected);
            EXPECT_EQ(indexed.palette, (std::vector<Pixel>{first, second}));
        }
    }
}

// Transparent pixels hiding colours, among the same colours opaque: all
// transparent ones are (0, 0, 0, 0), in runs and singly, and none takes the
// index of the opaque colour it hides, nor the other way round.
TEST(ColorLookup, TransparentPixelsHidingColoursAreOneColour) {
    const Pixel red(255, 0, 0);
    const Pixel blue(0, 0, 255);
    const Pixel clearRed(255, 0, 0, 0);
    const Pixel clearBlue(0, 0, 255, 0);
    const Pixel clear(0, 0, 0, 0);
    std::vector<Pixel> pixels = {red, clearRed, clearBlue, blue, clear, clearRed, red};
    std::vector<std::uint8_t> expected = {0, 1, 1, 2, 1, 1, 0};
    for (const Pixel& hidden : {clearRed, clearBlue, Pixel(9, 9, 9, 0), red, clear}) {
        pixels.insert(pixels.end(), 9, hidden);
        expected.insert(expected.end(), 9, hidden == red ? 0 : 1);
    }
    for (int n = 0; n < 16; ++n) {
        pixels.push_back(n % 2 == 0 ? Pixel(n, n, n, 0) : blue);
        expected.push_back(n % 2 == 0 ? 1 : 2);
    }
    for (const auto& [way, indexed] : indexEveryWay(pixels)) {
        SCOPED_TRACE(way);
        ASSERT_TRUE(indexed.fits);
        EXPECT_EQ(indexed.indices, expected);
        EXPECT_EQ(indexed.palette, (std::vector<Pixel>{red, clear, blue}));
    }
}

// 256 colours, then a run of a known colour with a 257th in it at each
// place of a block of eight: the indexing stops there with the 256 colours,
// the indices before it written and the 257th's and those after it not.
TEST(ColorLookup, The257thColourInARunStopsAtItsPlace) {
    std::vector<Pixel> colors;
    for (int n = 0; n < 256; ++n) {
        colors.emplace_back(n, 255 - n, 77);
    }
    const Pixel extra(1, 2, 3);
    for (std::size_t place = 0; place < 20; ++place) {
        SCOPED_TRACE(place);
        std::vector<Pixel> pixels = colors;
        std::vector<std::uint8_t> expected(256);
        std::iota(expected.begin(), expected.end(), 0);
        pixels.insert(pixels.end(), 24, colors[40]);
        expected.insert(expected.end(), 24, 40);
        pixels[256 + place] = extra;
        std::fill(expected.begin() + 256 + place, expected.end(), unwritten);
        for (const auto& [way, indexed] : indexEveryWay(pixels)) {
            SCOPED_TRACE(way);
            EXPECT_FALSE(indexed.fits);
            EXPECT_EQ(indexed.palette, colors);
            if (way != "indexPixels") { // the whole picture's call keeps no indices
                EXPECT_EQ(indexed.indices, expected);
            }
        }
    }
    // A full palette still finds all its colours, in blocks and in runs.
    std::vector<Pixel> pixels = colors;
    std::vector<std::uint8_t> expected(256);
    std::iota(expected.begin(), expected.end(), 0);
    for (int n = 255; n >= 0; n -= 3) {
        pixels.insert(pixels.end(), n % 11, colors[n]);
        expected.insert(expected.end(), n % 11, static_cast<std::uint8_t>(n));
    }
    for (const auto& [way, indexed] : indexEveryWay(pixels)) {
        SCOPED_TRACE(way);
        ASSERT_TRUE(indexed.fits);
        EXPECT_EQ(indexed.indices, expected);
    }
}

// Runs of two colours that go on across the ends of bands of every size
// around a block of eight: each band's first pixels compare with the band's
// own first pixel, never with what the band before it left.
TEST(ColorLookup, RunsAcrossBandSeams) {
    const Pixel green(0, 200, 0);
    const Pixel grey(90, 90, 90);
    std::vector<Pixel> pixels;
    std::vector<std::uint8_t> expected;
    for (const auto& [run, isGrey] : std::vector<std::pair<std::size_t, bool>>{
             {37, false}, {23, true}, {30, false}, {1, true}, {9, false}, {16, true}}) {
        pixels.insert(pixels.end(), run, isGrey ? grey : green);
        expected.insert(expected.end(), run, isGrey ? 1 : 0);
    }
    for (const bool fromBgr : {false, true}) {
        for (const std::size_t band : {1, 2, 7, 8, 9, 10, 16, 17, 23}) {
            SCOPED_TRACE(testing::Message() << (fromBgr ? "bgr" : "pixels") << ", band " << band);
            const Indexed indexed = indexInBands(pixels, band, fromBgr);
            ASSERT_TRUE(indexed.fits);
            EXPECT_EQ(indexed.indices, expected);
            EXPECT_EQ(indexed.palette, (std::vector<Pixel>{green, grey}));
        }
    }
}

} // namespace
