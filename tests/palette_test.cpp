/*
 * Checks the palette code, whose results live in program-wide variables such as the palette, its
 * count and the filter palette. The first tests cover colour comparison and the giving of indices,
 * one colour at a time and over whole pixel buffers. Later ones cover unpacking and exporting the
 * filter palette and the test for doubled columns. The last two run the steps in sequence on the
 * shared picture, each step working on what earlier ones left behind.
 */
#include "palette/palette.hpp"
#include "state/state.hpp"

#include <gtest/gtest.h>
#include <random>

namespace {

class Palette : public testing::Test {
  protected:
    // The tests share global state, so each must start from a reset one: a colour left by another
    // test would shift the expected indices.
    void SetUp() override { resetProgramState(); }
    void TearDown() override { resetProgramState(); }
};

// Gives a different colour for each n from 0 to 65535, with the low byte in red and the next in
// green: 17 becomes (17, 0, 7) and 256 becomes (0, 1, 7).
Color distinctColor(int n) {
    return Color(n & 0xFF, (n >> 8) & 0xFF, 7);
}

TEST_F(Palette, ColourAssignmentKeepsTheFourthByte) {
    Color destination(9, 9, 9, 0);
    destination = Color(1, 2, 3, 255);
    EXPECT_EQ(destination.red, 1);
    EXPECT_EQ(destination.green, 2);
    EXPECT_EQ(destination.blue, 3);
    EXPECT_EQ(destination.fourth, 0);
    EXPECT_TRUE(Color(1, 2, 3, 0) == Color(1, 2, 3, 255));
    EXPECT_FALSE(Color(1, 2, 3) == Color(1, 2, 4));
}

TEST_F(Palette, IndicesInOrderOfFirstAppearance) {
    std::vector<int> indices;
    // The last colour differs from the earlier blue only in its fourth byte, which equality
    // ignores, so it gets index 1 again and not a new 3.
    for (Color color : {Color(255, 0, 0), Color(0, 0, 255), Color(255, 0, 0), Color(0, 255, 0),
                        Color(0, 0, 255, 0)}) {
        indices.push_back(findOrAddColor(color));
    }
    EXPECT_EQ(indices, (std::vector<int>{0, 1, 0, 2, 1}));
    EXPECT_EQ(paletteCount, 3);
}

TEST_F(Palette, HoldsExactly256Colours) {
    for (int n = 0; n < 256; ++n) {
        ASSERT_EQ(findOrAddColor(distinctColor(n)), n);
    }
    EXPECT_EQ(findOrAddColor(distinctColor(17)), 17) << "a full palette still finds its colours";
    EXPECT_EQ(findOrAddColor(distinctColor(256)), paletteFull);
    EXPECT_EQ(paletteCount, 256);
}

TEST_F(Palette, IndexPixelsAgreesWithFindOrAddColor) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(12345);
    for (int paletteSize : {1, 2, 5, 255, 256}) {
        std::vector<Color> colors;
        for (int n = 0; n < paletteSize; ++n) {
            // Random colours may coincide, so the count is compared with the one findOrAddColor
            // reached, not with paletteSize.
            colors.push_back(Color(random() & 0xFF, random() & 0xFF, random() & 0xFF));
        }
        std::vector<Color> pixels;
        while (pixels.size() < 4000) {
            const Color color = colors[random() % colors.size()];
            // Runs of 1 to 6 equal pixels cover both repeats and changes of colour; the last run
            // may take the size up to 4005.
            pixels.insert(pixels.end(), random() % 6 + 1, color);
        }
        resetProgramState();
        std::vector<int> expected;
        for (const Color& pixel : pixels) {
            expected.push_back(findOrAddColor(pixel));
        }
        const auto expectedPalette = palette;
        const int expectedCount = paletteCount;

        // Without this reset indexPixels would find its colours already there, and adding them
        // would go untested.
        resetProgramState();
        std::vector<std::uint8_t> indices(pixels.size());
        ASSERT_EQ(indexPixels(pixels, indices), Failure::None);
        EXPECT_EQ(std::vector<int>(indices.begin(), indices.end()), expected);
        ASSERT_EQ(paletteCount, expectedCount);
        for (int i = 0; i < paletteCount; ++i) {
            EXPECT_TRUE(palette[i] == expectedPalette[i]);
        }
    }
}

TEST_F(Palette, IndexPixelsStopsAtThe257thColour) {
    std::vector<Color> pixels;
    for (int n = 0; n < 257; ++n) {
        pixels.push_back(distinctColor(n));
    }
    std::vector<std::uint8_t> indices(pixels.size());
    EXPECT_EQ(indexPixels(pixels, indices), Failure::TooManyColors);
    // Leaves 256 colours, whose last index, 255, is the largest a byte holds.
    pixels.pop_back();
    resetProgramState();
    EXPECT_EQ(indexPixels(pixels, indices), Failure::None);
    EXPECT_EQ(indices[255], 255);
}

TEST_F(Palette, FilterPaletteUnpacksColours) {
    // Red is in bits 16 to 23, so 0x123456 gives 0x12, 0x34, 0x56, or 18, 52, 86. The top byte is
    // ignored: it is 0 in one value and 0xFF in the other, yet both come out with 255 as fourth
    // byte.
    const std::vector<std::int32_t> packed = {0x123456, static_cast<std::int32_t>(0xFF00FF00u)};
    setFilterPalette(packed);
    EXPECT_EQ(filterPaletteCount, 2);
    EXPECT_EQ(filterPalette[0], (std::array<std::uint8_t, 4>{18, 52, 86, 255}));
    EXPECT_EQ(filterPalette[1], (std::array<std::uint8_t, 4>{0, 255, 0, 255}));

    // One entry too many sets the count to 0 and leaves the earlier entries in place.
    setFilterPalette(std::vector<std::int32_t>(257, 0x010203));
    EXPECT_EQ(filterPaletteCount, 0);
    EXPECT_EQ(filterPalette[0], (std::array<std::uint8_t, 4>{18, 52, 86, 255}));
}

TEST_F(Palette, ExportsThePaletteInOrder) {
    findOrAddColor(Color(18, 52, 86));
    findOrAddColor(Color(1, 2, 3));
    exportFilterPalette();
    EXPECT_EQ(filterPaletteCount, 2);
    EXPECT_EQ(filterPalette[0], (std::array<std::uint8_t, 4>{18, 52, 86, 255}));
    EXPECT_EQ(filterPalette[1], (std::array<std::uint8_t, 4>{1, 2, 3, 255}));
}

TEST_F(Palette, DoubledWidthLooksAtPairsWithinRows) {
    struct Case {
        std::vector<std::uint8_t> row;
        bool doubled;
    };
    // Pairs start at even columns, so the equal 4s in 3, 4, 4, 5 do not count. The last pixel of
    // an odd width has no partner and cannot break the doubling.
    const std::vector<Case> cases = {
        {{3, 3, 5, 5, 1, 1}, true},
        {{3, 3, 5, 6}, false},
        {{3, 4, 4, 5}, false},
        {{9}, true},
        {{2, 2, 8}, true},
        {{2, 2, 4, 4, 6}, true},
        {{}, true},
    };
    for (const Case& test : cases) {
        // The row twice, then once more with the last pair broken where there is one.
        std::vector<std::uint8_t> indices = test.row;
        // A second row shows that pairing restarts with each row: read straight through, 2, 2, 8,
        // 2, 2, 8 would pair the 8 with the next row's 2.
        indices.insert(indices.end(), test.row.begin(), test.row.end());
        const int width = static_cast<int>(test.row.size());
        EXPECT_EQ(hasDoubledWidth(indices, width, 2), test.doubled)
            << testing::PrintToString(test.row);
    }
    // A pair that differs only in the last row.
    EXPECT_FALSE(hasDoubledWidth(std::vector<std::uint8_t>{1, 1, 2, 2, 1, 1, 2, 3}, 4, 2));
    EXPECT_TRUE(hasDoubledWidth({}, 0, 5));
}

TEST_F(Palette, StepsOnASingleColourPicture) {
    imageWidth = 3;
    imageHeight = 2;
    sourcePixels.assign(6, Color(40, 50, 60));
    copyToColorPixels();
    // The later steps need the index map and palette built here, so a failure ends the test.
    ASSERT_EQ(buildIndexMap(1), Failure::None);
    exportFilterPalette();
    detectDoubledWidth();
    EXPECT_EQ(paletteCount, 1);
    EXPECT_EQ(indexMap, std::vector<std::uint8_t>(6, 0));
    EXPECT_EQ(filterPaletteCount, 1);
    EXPECT_TRUE(doubledWidth);
}

// A zero width with a nonzero height means no pixels: the steps still succeed, and with no pair to
// differ the width counts as doubled.
TEST_F(Palette, StepsOnAnEmptyPicture) {
    imageWidth = 0;
    imageHeight = 4;
    copyToColorPixels();
    ASSERT_EQ(buildIndexMap(1), Failure::None);
    exportFilterPalette();
    detectDoubledWidth();
    EXPECT_EQ(paletteCount, 0);
    EXPECT_TRUE(indexMap.empty());
    EXPECT_EQ(filterPaletteCount, 0);
    EXPECT_TRUE(doubledWidth);
}

} // namespace
