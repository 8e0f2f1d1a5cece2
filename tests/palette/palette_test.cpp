// SPDX-License-Identifier: MIT
#include "palette/palette.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <random>

using namespace pixsmooth::detail;

namespace {

using testing_support::findOrAddColor;

// Red takes the low byte of n and green the next one, so values of n from 0 to 65535 give
// different opaque colours. The step to a second green matters at the palette's limit: n = 255
// gives (255, 0, 7) and n = 256 gives (0, 1, 7), the 257th colour.
Pixel distinctColor(int n) {
    return Pixel(n & 0xFF, (n >> 8) & 0xFF, 7);
}

// Reads only the first `count` entries, the ones in use, and keeps their order, so comparing two
// results also compares which index each colour has.
std::vector<std::uint32_t> colorsOf(const Palette& palette) {
    std::vector<std::uint32_t> colors;
    for (int i = 0; i < palette.count; ++i) {
        colors.push_back(packedRgb(palette.colors[i]));
    }
    return colors;
}

// The helper matches on red, green and blue alone: the last pixel, blue with alpha 0, gets blue's
// index 1. indexPixels is stricter and gives such a pixel an entry of its own, so the two can be
// compared on opaque pixels only.
TEST(Palette, FindOrAddColorInOrderOfFirstAppearance) {
    Palette palette;
    std::vector<int> indices;
    for (Pixel color : {Pixel(255, 0, 0), Pixel(0, 0, 255), Pixel(255, 0, 0), Pixel(0, 255, 0),
                        Pixel(0, 0, 255, 0)}) {
        indices.push_back(findOrAddColor(palette, color));
    }
    EXPECT_EQ(indices, (std::vector<int>{0, 1, 0, 2, 1}));
    EXPECT_EQ(palette.count, 3);
}

// Each n must come back as its own index, which proves that the first 256 colours were all added
// and none was taken for another. After that, (0, 1, 7), which is distinctColor(256), is refused
// and the count stays at 256.
TEST(Palette, HoldsExactly256Colours) {
    Palette palette;
    for (int n = 0; n < 256; ++n) {
        const Pixel pixel = distinctColor(n);
        ASSERT_EQ(findOrAddColor(palette, Pixel(pixel.red, pixel.green, pixel.blue)), n);
    }
    EXPECT_EQ(findOrAddColor(palette, Pixel(17, 0, 7)), 17)
        << "a full palette still finds its colours";
    EXPECT_EQ(findOrAddColor(palette, Pixel(0, 1, 7)), paletteFull);
    EXPECT_EQ(palette.count, 256);
}

// Black first: a lookup cache that starts out as black would hand out an
// index before black is in the palette. Alpha tells colours apart, and every
// fully transparent pixel is one colour, (0, 0, 0, 0), whatever it hides.
TEST(Palette, IndexPixelsInOrderOfFirstAppearance) {
    // The seventh pixel hides blue under alpha 0 and gets the new index 4, not blue's 2; the later
    // (9, 9, 9, 0) and (255, 255, 255, 0) join it there. Half transparent red gets 5, not red's 1.
    const std::vector<Pixel> pixels = {
        Pixel(0, 0, 0),        Pixel(0, 0, 0),    Pixel(255, 0, 0),       Pixel(0, 0, 255),
        Pixel(255, 0, 0),      Pixel(0, 255, 0),  Pixel(0, 0, 255, 0),    Pixel(0, 0, 0),
        Pixel(255, 0, 0, 128), Pixel(9, 9, 9, 0), Pixel(255, 255, 255, 0)};
    const Result<IndexedPicture> indexed = indexPixels(pixels);
    ASSERT_TRUE(indexed.ok());
    EXPECT_EQ(indexed.value.indices, (std::vector<std::uint8_t>{0, 0, 1, 2, 1, 3, 4, 0, 5, 4, 4}));
    std::vector<Pixel> colors;
    for (int i = 0; i < indexed.value.palette.count; ++i) {
        const Pixel& color = indexed.value.palette.colors[i];
        colors.emplace_back(color.red, color.green, color.blue, color.alpha);
    }
    EXPECT_EQ(colors,
              (std::vector<Pixel>{Pixel(0, 0, 0), Pixel(255, 0, 0), Pixel(0, 0, 255),
                                  Pixel(0, 255, 0), Pixel(0, 0, 0, 0), Pixel(255, 0, 0, 128)}));
    // Entries are bytes in the order red, green, blue, alpha, and the palette's alpha is carried
    // over: 0 for the transparent entry, 128 for the half transparent red.
    const FilterPalette exported = exportFilterPalette(indexed.value.palette);
    EXPECT_EQ(exported.entries[4], (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(exported.entries[5], (std::array<std::uint8_t, 4>{255, 0, 0, 128}));

    // A run of all-zero bytes first: no run may be taken as known before its
    // colour is in the palette.
    const std::vector<Pixel> clearFirst(8, Pixel(0, 0, 0, 0));
    const Result<IndexedPicture> clear = indexPixels(clearFirst);
    ASSERT_TRUE(clear.ok());
    EXPECT_EQ(clear.value.palette.count, 1);
    EXPECT_EQ(clear.value.indices, std::vector<std::uint8_t>(8, 0));

    // Runs that differ from the colour before them in alpha alone, and fully
    // transparent pixels hiding the colour before them.
    const Pixel red(255, 0, 0);
    const Pixel halfRed(255, 0, 0, 128);
    const Pixel clearRed(255, 0, 0, 0);
    // A comparison without alpha would give all ten pixels index 0. Here red is 0, halfRed 1 and
    // clearRed 2, and the returns to red and clearRed must find 0 and 2 again instead of adding
    // entries.
    const std::vector<Pixel> fading = {red, halfRed,  halfRed, halfRed,  halfRed,
                                       red, clearRed, red,     clearRed, red};
    const Result<IndexedPicture> faded = indexPixels(fading);
    ASSERT_TRUE(faded.ok());
    EXPECT_EQ(faded.value.indices, (std::vector<std::uint8_t>{0, 1, 1, 1, 1, 0, 2, 0, 2, 0}));
}

// The one-at-a-time helper serves as the reference. Random colours may repeat within `colors`, so
// the palette can end up smaller than paletteSize, and the expected count is taken from the
// helper, not from the loop. The fixed seed gives the same pixels on each run.
TEST(Palette, IndexPixelsAgreesWithFindOrAddColor) {
    std::mt19937 random(12345);
    for (int paletteSize : {1, 2, 5, 255, 256}) {
        std::vector<Pixel> colors;
        for (int n = 0; n < paletteSize; ++n) {
            colors.push_back(Pixel(random() & 0xFF, random() & 0xFF, random() & 0xFF));
        }
        std::vector<Pixel> pixels;
        // Runs of one to six equal pixels, so both repeated and changing neighbours occur. The
        // last run may go past 4000, to 4005 at most.
        while (pixels.size() < 4000) {
            const Pixel color = colors[random() % colors.size()];
            pixels.insert(pixels.end(), random() % 6 + 1, color);
        }
        Palette expectedPalette;
        std::vector<std::uint8_t> expected;
        for (const Pixel& pixel : pixels) {
            // The cast to a byte loses nothing: at most 256 colours are drawn from, so the helper
            // never has to answer paletteFull.
            expected.push_back(static_cast<std::uint8_t>(
                findOrAddColor(expectedPalette, Pixel(pixel.red, pixel.green, pixel.blue))));
        }
        const Result<IndexedPicture> indexed = indexPixels(pixels);
        ASSERT_TRUE(indexed.ok());
        EXPECT_EQ(indexed.value.indices, expected);
        EXPECT_EQ(colorsOf(indexed.value.palette), colorsOf(expectedPalette));
    }
}

TEST(Palette, IndexPixelsStopsAtThe257thColour) {
    std::vector<Pixel> pixels;
    for (int n = 0; n < 257; ++n) {
        pixels.push_back(distinctColor(n));
    }
    EXPECT_EQ(indexPixels(pixels).failure, Failure::TooManyColors);
    // Without the last pixel exactly 256 colours remain, which fit, and the last one gets 255, the
    // highest index a byte holds.
    pixels.pop_back();
    const Result<IndexedPicture> indexed = indexPixels(pixels);
    ASSERT_TRUE(indexed.ok());
    EXPECT_EQ(indexed.value.indices[255], 255);
}

// Bands of any size, ending anywhere within a run of one colour, give the
// whole picture's indices and palette; three-byte pixels index as the same
// opaque pixels do.
TEST(Palette, IndexerInBandsAgreesWithTheWholePicture) {
    std::vector<Pixel> pixels;
    std::vector<std::uint8_t> bgr;
    for (int i = 0; i < 3000; ++i) {
        // Runs of five pixels through 200 colours, repeated every 1000 pixels. A band of 7 ends
        // inside the run of pixels 5 to 9, while a band of 1000 ends where a run does and has met
        // every colour.
        const Pixel pixel = distinctColor((i / 5) % 200);
        pixels.push_back(pixel);
        bgr.insert(bgr.end(), {pixel.blue, pixel.green, pixel.red});
    }
    const Result<IndexedPicture> whole = indexPixels(pixels);
    ASSERT_TRUE(whole.ok());
    for (const std::size_t band : {std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
        // Both indexers live through all bands of one size, since the palette built by earlier
        // bands decides the later indices. The bands must go in picture order, because indices
        // follow first appearance.
        ColorIndexer fromPixels;
        ColorIndexer fromBgr;
        std::vector<std::uint8_t> indices(pixels.size());
        std::vector<std::uint8_t> bgrIndices(pixels.size());
        for (std::size_t first = 0; first < pixels.size(); first += band) {
            // The last band may be shorter: with bands of 7, the 3000 pixels leave 4 for it.
            const std::size_t count = std::min(band, pixels.size() - first);
            ASSERT_TRUE(fromPixels.indexPixels(std::span(pixels).subspan(first, count),
                                               std::span(indices).subspan(first, count)));
            // Offsets into the bytes are three times those into the indices: the second band of 7
            // reads bytes 21 to 41 and writes indices 7 to 13.
            ASSERT_TRUE(fromBgr.indexBgr(std::span(bgr).subspan(3 * first, 3 * count),
                                         std::span(bgrIndices).subspan(first, count)));
        }
        EXPECT_EQ(indices, whole.value.indices) << band;
        EXPECT_EQ(bgrIndices, whole.value.indices) << band;
        EXPECT_EQ(colorsOf(fromPixels.palette()), colorsOf(whole.value.palette)) << band;
        EXPECT_EQ(colorsOf(fromBgr.palette()), colorsOf(whole.value.palette)) << band;
    }
    ColorIndexer full;
    std::vector<Pixel> many(300);
    for (int n = 0; n < 300; ++n) {
        many[n] = distinctColor(n);
    }
    std::vector<std::uint8_t> indices(300);
    EXPECT_FALSE(full.indexPixels(many, indices));
    EXPECT_EQ(full.palette().count, 256);
}

TEST(Palette, FilterPaletteUnpacksColours) {
    // 0x123456 splits into 0x12, 0x34 and 0x56, that is 18, 52 and 86. Its top byte is 0 and the
    // other value's is 0xFF, yet both entries come out with alpha 255, so the top byte does not
    // set the alpha.
    const std::vector<std::int32_t> packed = {0x123456, static_cast<std::int32_t>(0xFF00FF00u)};
    const FilterPalette unpacked = setFilterPalette(packed);
    EXPECT_EQ(unpacked.count, 2);
    EXPECT_EQ(unpacked.entries[0], (std::array<std::uint8_t, 4>{18, 52, 86, 255}));
    EXPECT_EQ(unpacked.entries[1], (std::array<std::uint8_t, 4>{0, 255, 0, 255}));

    // One entry too many gives an empty palette, not the first 256 entries.
    EXPECT_EQ(setFilterPalette(std::vector<std::int32_t>(257, 0x010203)).count, 0);
}

TEST(Palette, ExportsThePaletteInOrder) {
    Palette palette;
    findOrAddColor(palette, Pixel(18, 52, 86));
    findOrAddColor(palette, Pixel(1, 2, 3));
    const FilterPalette exported = exportFilterPalette(palette);
    EXPECT_EQ(exported.count, 2);
    EXPECT_EQ(exported.entries[0], (std::array<std::uint8_t, 4>{18, 52, 86, 255}));
    EXPECT_EQ(exported.entries[1], (std::array<std::uint8_t, 4>{1, 2, 3, 255}));
}

TEST(Palette, DoubledWidthLooksAtPairsWithinRows) {
    struct Case {
        std::vector<std::uint8_t> row;
        bool doubled;
    };
    // Pairs start at even columns. In {3, 4, 4, 5} the equal fours sit at columns 1 and 2, in
    // different pairs, so the row is not doubled. The last index of an odd row has no partner and
    // is not compared. In the two long false cases the unequal pairs are at columns 6 and 7, the
    // end of the first eight, and at 10 and 11.
    const std::vector<Case> cases = {
        {{3, 3, 5, 5, 1, 1}, true},
        {{3, 3, 5, 6}, false},
        {{3, 4, 4, 5}, false},
        {{9}, true},
        {{2, 2, 8}, true},
        {{2, 2, 4, 4, 6}, true},
        {{}, true},
        // Longer than a word of eight indices: a difference in the word and after it.
        {{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}, true},
        {{1, 1, 2, 2, 3, 3, 4, 5, 5, 5, 6, 6}, false},
        {{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 7}, false},
    };
    for (const Case& test : cases) {
        // The row is stored twice to make a picture of two rows. With odd widths this shows that
        // pairing restarts in each row: {2, 2, 8} twice, read straight through, would pair the 8
        // with the next row's 2 and fail.
        std::vector<std::uint8_t> indices = test.row;
        indices.insert(indices.end(), test.row.begin(), test.row.end());
        const int width = static_cast<int>(test.row.size());
        EXPECT_EQ(hasDoubledWidth(indices, width, 2), test.doubled)
            << testing::PrintToString(test.row);
    }
    // A pair that differs only in the last row.
    EXPECT_FALSE(hasDoubledWidth(std::vector<std::uint8_t>{1, 1, 2, 2, 1, 1, 2, 3}, 4, 2));
    // Rows of width 0 hold no pair that could differ, so the answer is true whatever the height.
    EXPECT_TRUE(hasDoubledWidth({}, 0, 5));
}

TEST(Palette, SingleColourAndEmptyPictures) {
    const Result<IndexedPicture> single = indexPixels(std::vector<Pixel>(6, Pixel(40, 50, 60)));
    ASSERT_TRUE(single.ok());
    EXPECT_EQ(single.value.palette.count, 1);
    EXPECT_EQ(single.value.indices, std::vector<std::uint8_t>(6, 0));
    EXPECT_EQ(exportFilterPalette(single.value.palette).count, 1);
    EXPECT_TRUE(hasDoubledWidth(single.value.indices, 3, 2));

    // No pixels is a success with an empty palette, not a failure.
    const Result<IndexedPicture> empty = indexPixels({});
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.value.palette.count, 0);
    EXPECT_TRUE(empty.value.indices.empty());
}

} // namespace

namespace {

// The count that messages about too many colours give follows the palette's
// rule: alpha tells colours apart, and fully transparent pixels are one.
TEST(Palette, CountsColoursAsThePaletteTellsThemApart) {
    std::vector<Pixel> pixels;
    for (int n = 0; n < 300; ++n) {
        pixels.push_back(distinctColor(n));
        pixels.emplace_back(n & 0xFF, 0, 0, 0); // hidden colours under alpha 0
    }
    pixels.emplace_back(0, 0, 7, 128); // distinctColor(0) half transparent
    // The 300 opaque colours count singly, the 300 transparent pixels together as one, and the
    // half transparent one as another: 302. The count goes on past the 256 that a palette holds.
    EXPECT_EQ(countColors(pixels), 300u + 1 + 1);
    EXPECT_EQ(countColors({}), 0u);
}

} // namespace
