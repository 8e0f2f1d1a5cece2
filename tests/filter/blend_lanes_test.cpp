// SPDX-License-Identifier: MIT
// The blend's groups, which fill every output with its centre's colour and
// then blend only the pixels that need it, held to colours worked out by
// hand: a blended pixel at every place of a row, so at every lane of a group
// and in the group that overlaps the one before it at the row's end, and a
// scratch kept across tables that must not give the colours of the last.
#include "filter/pixel_blend.hpp"
#include "palette/palette.hpp"
#include "rules/weight_table.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace pixsmooth::detail;

namespace {

// Wider than a group of 32 and one of 16 and not a multiple of either, so
// that the last group overlaps the one before it.
constexpr int width = 47;
constexpr int height = 3;

std::string nameOf(BlendLanes lanes) {
    switch (lanes) {
    case BlendLanes::portable:
        return "portable";
    case BlendLanes::sse2:
        return "SSE2";
    case BlendLanes::avx2:
        return "AVX2";
    }
    return "?";
}

// Row 1's inner pixels blended with `lanes`; the frame's entries stay
// transparent black.
std::vector<Pixel> blendMiddleRow(BlendLanes lanes, const std::vector<std::uint8_t>& indices,
                                  const BlendTables& tables, BlendScratch& scratch) {
    std::vector<Pixel> out(width);
    blendRowWith(lanes, indices.data() + width, width, 1, 1, width - 1, out.data(), tables,
                 scratch);
    return out;
}

WeightTable noWeights() {
    WeightTable weights;
    weights.fill(noWeight);
    return weights;
}

// Index 0 everywhere but for index 1 at (x, 1): the only weight is that of
// the 0s around the 1, code 511 - 16 = 495, so the 1 alone is blended, and
// every pixel beside it, whose 1 stands at a single position, keeps its
// colour.
std::vector<std::uint8_t> lonePixelAt(int x) {
    std::vector<std::uint8_t> indices(std::size_t(width) * height, 0);
    indices[width + x] = 1;
    return indices;
}

std::vector<Pixel> lonePixelExpected(int x, Pixel blended) {
    std::vector<Pixel> expected(width, Pixel(0, 0, 0, 255));
    expected.front() = expected.back() = Pixel();
    expected[x] = blended;
    return expected;
}

// White among black, 0s weighing 50: 255 x 50 / 100 = 127 from the centre
// and nothing from the black.
TEST(BlendLanes, ALonePixelIsBlendedAtEveryPlaceOfTheRow) {
    const FilterPalette palette = setFilterPalette(std::vector<std::int32_t>{0x000000, 0xFFFFFF});
    WeightTable weights = noWeights();
    weights[495] = 50;
    const BlendTables tables(palette, weights);
    for (BlendLanes lanes : testing_support::blendLanesHere()) {
        BlendScratch scratch;
        for (int x = 1; x < width - 1; ++x) {
            ASSERT_EQ(blendMiddleRow(lanes, lonePixelAt(x), tables, scratch),
                      lonePixelExpected(x, Pixel(127, 127, 127, 255)))
                << nameOf(lanes) << ", x " << x;
        }
    }
}

// A scratch that outlives its tables gives the colours of the new ones: the
// same neighbourhoods under another weight (255 x 80 / 100 = 204), then
// another palette (the white turned red), with tables made in turn at the
// same place.
TEST(BlendLanes, AScratchForgetsColoursOfOtherTables) {
    struct Round {
        std::int32_t lone;
        std::int16_t weight;
        Pixel blended;
    };
    for (BlendLanes lanes : testing_support::blendLanesHere()) {
        BlendScratch scratch;
        for (const Round& round : {Round{0xFFFFFF, 50, Pixel(127, 127, 127, 255)},
                                   Round{0xFFFFFF, 20, Pixel(204, 204, 204, 255)},
                                   Round{0xFF0000, 20, Pixel(204, 0, 0, 255)}}) {
            const FilterPalette palette =
                setFilterPalette(std::vector<std::int32_t>{0x000000, round.lone});
            WeightTable weights = noWeights();
            weights[495] = round.weight;
            const BlendTables tables(palette, weights);
            for (int x : {1, 20, width - 2}) {
                ASSERT_EQ(blendMiddleRow(lanes, lonePixelAt(x), tables, scratch),
                          lonePixelExpected(x, round.blended))
                    << nameOf(lanes) << ", weight " << round.weight << ", x " << x;
            }
        }
    }
}

// Index 3x + y at (x, y): the nine indices of every neighbourhood differ,
// and each pixel keeps its grey (i, i, i). Index 250, orange (200, 100, 0),
// put at the top-left and the bottom-right of (x, 1), makes that one
// neighbourhood hold one repeated index among single ones, with code
// 256 + 1 = 257, weighing 40: the centre's grey g gives g x 60 / 100 to each
// component, the orange 80, 40 and 0.
TEST(BlendLanes, OneRepeatedIndexAmongSingleOnesIsBlendedAtEveryPlaceOfTheRow) {
    std::vector<std::int32_t> colors;
    for (int i = 0; i < 250; ++i) {
        colors.push_back(i * 0x010101);
    }
    colors.push_back(0xC86400);
    const FilterPalette palette = setFilterPalette(colors);
    WeightTable weights = noWeights();
    weights[257] = 40;
    const BlendTables tables(palette, weights);
    for (BlendLanes lanes : testing_support::blendLanesHere()) {
        BlendScratch scratch;
        for (int x = 1; x < width - 1; ++x) {
            std::vector<std::uint8_t> indices(std::size_t(width) * height);
            for (int y = 0; y < height; ++y) {
                for (int column = 0; column < width; ++column) {
                    indices[std::size_t(y) * width + column] =
                        static_cast<std::uint8_t>(3 * column + y);
                }
            }
            indices[x - 1] = indices[2 * width + x + 1] = 250;
            std::vector<Pixel> expected(width);
            for (int column = 1; column < width - 1; ++column) {
                const auto grey = static_cast<std::uint8_t>(3 * column + 1);
                expected[column] = Pixel(grey, grey, grey, 255);
            }
            const int share = (3 * x + 1) * 60 / 100;
            expected[x] =
                Pixel(static_cast<std::uint8_t>(share + 80), static_cast<std::uint8_t>(share + 40),
                      static_cast<std::uint8_t>(share), 255);
            ASSERT_EQ(blendMiddleRow(lanes, indices, tables, scratch), expected)
                << nameOf(lanes) << ", x " << x;
        }
    }
}

// The vector code runs wherever it is built: SSE2 on every x86-64
// processor, so that the tests above hold it and not the portable code
// alone.
TEST(BlendLanes, TheVectorLanesRunWhereTheyAreBuilt) {
    EXPECT_TRUE(canBlendWith(BlendLanes::portable));
#if defined(__x86_64__) && defined(PIXSMOOTH_TESTS_VECTOR_CODE)
    EXPECT_TRUE(canBlendWith(BlendLanes::sse2));
#endif
    if (!canBlendWith(BlendLanes::avx2)) {
        GTEST_SKIP() << "no AVX2 lanes in this build or on this processor: they are not tested";
    }
}

} // namespace
