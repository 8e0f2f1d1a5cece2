// SPDX-License-Identifier: MIT
#include "filter/filter_pass.hpp"
#include "filter/pixel_blend.hpp"
#include "palette/palette.hpp"
#include "rules/weight_table.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <random>
#include <tuple>

using namespace pixsmooth::detail;

namespace {

using testing_support::filterPixel;

// The blend exactly as defined, palette-wide loops and floating-point total
// included, to check the real blend against.
std::uint32_t referenceFilterPixel(const std::uint8_t* p, int rowStride, std::uint8_t step,
                                   const FilterPalette& palette, const WeightTable& weights) {
    const auto& filterPalette = palette.entries;
    const int filterPaletteCount = palette.count;
    const int c = *p;
    std::array<std::uint8_t, 4> newpoint = filterPalette[c];
    std::array<std::uint16_t, 256> binaryvalue;
    for (int i = 0; i < filterPaletteCount; ++i) {
        binaryvalue[i] = 0;
    }
    const std::array<std::ptrdiff_t, 9> offsets = {-step - rowStride, -step, -step + rowStride,
                                                   -rowStride,        0,     rowStride,
                                                   step - rowStride,  step,  step + rowStride};
    const std::array<std::uint16_t, 9> bits = {256, 128, 64, 32, 16, 8, 4, 2, 1};
    for (int position = 0; position < 9; ++position) {
        binaryvalue[p[offsets[position]]] += bits[position];
    }
    int weightedCount = 0;
    float weightTotal = 0;
    std::array<int, 4> nonnulindex = {-1, -1, -1, -1};
    for (int i = 0; i < filterPaletteCount; ++i) {
        const int w = weights[binaryvalue[i]];
        if (w == -1) {
            continue;
        }
        ++weightedCount;
        weightTotal += static_cast<float>(w);
        for (int& slot : nonnulindex) {
            if (slot == -1) {
                slot = i;
                break;
            }
        }
    }
    if (weightedCount == 1 && weightTotal == 0) {
        newpoint = filterPalette[nonnulindex[0]];
        weightedCount = 0;
    }
    if (weightedCount >= 1) {
        newpoint = {0, 0, 0, 0};
        float divisor = weightTotal;
        if (weightTotal < 100) {
            const int centreShare = 100 - static_cast<int>(weightTotal);
            divisor = 100;
            for (int k = 0; k < 3; ++k) {
                newpoint[k] = static_cast<std::uint8_t>(static_cast<int>(
                    static_cast<float>(filterPalette[c][k] * centreShare) / 100.0f));
            }
        }
        for (int i = 0; i < filterPaletteCount; ++i) {
            const int w = weights[binaryvalue[i]];
            if (w == -1) {
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                const int q =
                    static_cast<int>(static_cast<float>(filterPalette[i][k] * w) / divisor);
                newpoint[k] = static_cast<std::uint8_t>(newpoint[k] + static_cast<std::uint8_t>(q));
            }
        }
    }
    return (std::uint32_t{newpoint[0]} << 16) | (std::uint32_t{newpoint[1]} << 8) | newpoint[2];
}

Pixel opaque(std::uint32_t rgb) {
    return Pixel(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                 static_cast<std::uint8_t>(rgb), 255);
}

// A picture given by its palette and index map, with the weights to filter
// it by.
struct Scene {
    int width = 0;
    int height = 0;
    bool doubled = false;
    FilterPalette palette;
    std::vector<std::uint8_t> indices;
    std::vector<Pixel> pixels;
    WeightTable weights = initialWeightTable;

    Scene(int width_, int height_, bool doubled_, const std::vector<std::int32_t>& colors,
          std::vector<std::uint8_t> indices_)
        : width(width_), height(height_), doubled(doubled_), palette(setFilterPalette(colors)),
          indices(std::move(indices_)) {
        for (std::uint8_t index : indices) {
            const auto& entry = palette.entries[index];
            pixels.emplace_back(entry[0], entry[1], entry[2], 255);
        }
    }

    FilterInput input() const {
        return {width, height, pixels, indices, palette, weights, doubled};
    }

    std::vector<Pixel> filter(unsigned threads) const {
        Result<PixelBuffer> filtered = filterPicture(input(), threads);
        EXPECT_TRUE(filtered.ok());
        return {filtered.value.begin(), filtered.value.end()};
    }

    // The pass as defined: a frame of `step` pixels copied, every other pixel
    // blended; every alpha 255.
    std::vector<Pixel> referenceFilter() const {
        const int step = doubled ? 2 : 1;
        std::vector<Pixel> result(pixels.size());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::size_t i = std::size_t(y) * width + x;
                const bool frame = x < step || x >= width - step || y < step || y >= height - step;
                result[i] = frame ? Pixel(pixels[i].red, pixels[i].green, pixels[i].blue, 255)
                                  : opaque(referenceFilterPixel(&indices[i], width,
                                                                static_cast<std::uint8_t>(step),
                                                                palette, weights));
            }
        }
        return result;
    }
};

std::vector<std::int32_t> randomColors(std::mt19937& random, int count) {
    std::vector<std::int32_t> colors;
    for (int i = 0; i < count; ++i) {
        colors.push_back(static_cast<std::int32_t>(random() & 0xFFFFFF));
    }
    return colors;
}

// A picture over a palette of `paletteSize` random colours. Pixels are drawn
// from a few colours at a time, as in pixel art, so that most neighbourhoods
// hold two to four indices and the rules apply.
Scene pixelArt(std::mt19937& random, int width, int height, int paletteSize, bool doubled) {
    std::vector<std::uint8_t> indices(std::size_t(width) * height);
    const int localColors = 1 + static_cast<int>(random() % std::min(paletteSize, 4));
    std::vector<std::uint8_t> local;
    for (int i = 0; i < localColors; ++i) {
        local.push_back(static_cast<std::uint8_t>(random() % paletteSize));
    }
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (doubled && i % width % 2 == 1) {
            indices[i] = indices[i - 1];
        } else if (random() % 8 == 0) {
            indices[i] = static_cast<std::uint8_t>(random() % paletteSize);
        } else {
            indices[i] = local[random() % local.size()];
        }
    }
    return Scene(width, height, doubled, randomColors(random, paletteSize), std::move(indices));
}

// Mostly index 0, with a few small blobs of other indices: long flat
// stretches, broken at every offset somewhere.
Scene flatWithBlobs(std::mt19937& random, int width, int height, bool doubled) {
    std::vector<std::uint8_t> indices(std::size_t(width) * height, 0);
    const int blobs = 1 + static_cast<int>(random() % 4);
    for (int blob = 0; blob < blobs; ++blob) {
        const int left = static_cast<int>(random() % width);
        const int top = static_cast<int>(random() % height);
        const auto index = static_cast<std::uint8_t>(1 + random() % 3);
        for (int y = top; y < std::min(height, top + 3); ++y) {
            for (int x = left; x < std::min(width, left + 3); ++x) {
                if (random() % 2 == 0) {
                    indices[std::size_t(y) * width + x] = index;
                }
            }
        }
    }
    if (doubled) {
        for (std::size_t i = 0; i < indices.size(); ++i) {
            if (i % width % 2 == 1) {
                indices[i] = indices[i - 1];
            }
        }
    }
    return Scene(width, height, doubled, {0x204060, 0xF0C080, 0x10E020, 0x808080},
                 std::move(indices));
}

// Random pixels from 256 colours, with a few repeats forced in, so that
// neighbourhoods of nine different indices and of repeated ones mix.
Scene manyColours(std::mt19937& random, int width, int height) {
    std::vector<std::uint8_t> indices(std::size_t(width) * height);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        indices[i] =
            i > 0 && random() % 6 == 0 ? indices[i - 1] : static_cast<std::uint8_t>(random() % 256);
    }
    return Scene(width, height, false, randomColors(random, 256), std::move(indices));
}

const std::array<WeightTable, 5> presets = {presetWeightTable(1), presetWeightTable(2),
                                            presetWeightTable(3), presetWeightTable(4),
                                            presetWeightTable(5)};

TEST(Filter, MatchesTheDefinitionOnRandomPictures) {
    std::mt19937 random(2024);
    for (int round = 0; round < 600; ++round) {
        const int paletteSize = std::vector<int>{1, 2, 3, 4, 7, 16, 100, 255, 256}[round % 9];
        const int width = static_cast<int>(random() % 30);
        const int height = static_cast<int>(random() % 30);
        Scene scene = pixelArt(random, width, height, paletteSize, random() % 2 == 0);
        // Preset 3 has weights of 0: the lone-zero and all-zero cases.
        scene.weights = presets[std::vector<int>{2, 3, 1}[round % 3]];
        ASSERT_EQ(scene.filter(1 + round % 3), scene.referenceFilter())
            << "round " << round << ", " << width << " x " << height << ", palette " << paletteSize
            << ", doubled " << scene.doubled;
    }
}

// Flat stretches are skipped several columns at a time, and neighbourhoods of
// nine different indices settled without a blend, over rows of any length.
TEST(Filter, ShortcutsMatchTheDefinition) {
    std::mt19937 random(31);
    for (int round = 0; round < 400; ++round) {
        const int width = 5 + static_cast<int>(random() % 40);
        const int height = 3 + static_cast<int>(random() % 6);
        Scene scene = flatWithBlobs(random, width, height, round % 2 == 1);
        scene.weights = presets[round % presets.size()];
        ASSERT_EQ(scene.filter(1), scene.referenceFilter()) << "round " << round;
    }
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{60, 40}, {700, 4}}) {
        const Scene scene = manyColours(random, width, height);
        EXPECT_EQ(scene.filter(1), scene.referenceFilter()) << width << " x " << height;
    }
}

// Tables in which the shortcuts do not hold: weights on single positions and
// on the code of a neighbourhood of one index.
TEST(Filter, TablesThatRuleOutTheShortcutsAreBlendedInFull) {
    std::mt19937 random(6);
    Scene scene = manyColours(random, 60, 40);
    scene.weights[16] = 40;  // the centre alone
    scene.weights[256] = 25; // the top-left corner alone
    scene.weights[2] = 0;    // the right alone
    EXPECT_EQ(scene.filter(1), scene.referenceFilter());

    // Rows wide enough for groups of sixteen pixels and a tail, all flat.
    Scene white(40, 5, false, {0xFFFFFF, 0x000000}, std::vector<std::uint8_t>(200, 0));
    white.weights[511] = 50;
    // 255 * 50 / 100 for the centre share plus the same for the weight.
    const std::vector<Pixel> filtered = white.filter(1);
    for (int y = 1; y < 4; ++y) {
        for (int x = 1; x < 39; ++x) {
            EXPECT_EQ(filtered[std::size_t(y) * 40 + x], Pixel(254, 254, 254)) << x << ", " << y;
        }
    }
    EXPECT_EQ(filterPixel(&white.indices[41], 40, 1, BlendTables(white.palette, white.weights)),
              0xFEFEFEu);
}

// Random pixels of 256 colours: in one row in ten, sixteen neighbourhoods of
// nine different indices in a row.
Scene noise(std::mt19937& random, int width, int height) {
    std::vector<std::uint8_t> indices(std::size_t(width) * height);
    for (std::uint8_t& index : indices) {
        index = static_cast<std::uint8_t>(random());
    }
    return Scene(width, height, false, randomColors(random, 256), std::move(indices));
}

// Tiles of 4 x 4 pixels, each of two indices drawn from all 256: thousands
// of different pairs of indices and codes of two-index neighbourhoods.
Scene twoIndexTiles(std::mt19937& random, int width, int height) {
    std::vector<std::uint8_t> indices(std::size_t(width) * height);
    std::vector<std::array<std::uint8_t, 2>> tiles(std::size_t(width / 4 + 1) * (height / 4 + 1));
    for (auto& tile : tiles) {
        tile = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())};
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto& tile = tiles[std::size_t(y / 4) * (width / 4 + 1) + x / 4];
            indices[std::size_t(y) * width + x] = tile[random() % 2];
        }
    }
    return Scene(width, height, false, randomColors(random, 256), std::move(indices));
}

// Every inner row blended by `blend`, the frame left as it is.
template <typename Blend>
std::vector<Pixel> blendInnerRows(const Scene& scene, const BlendTables& tables, Blend blend) {
    const int step = scene.doubled ? 2 : 1;
    std::vector<Pixel> out = scene.pixels;
    for (int y = step; y + step < scene.height; ++y) {
        const std::size_t row = std::size_t(y) * scene.width;
        blend(scene.indices.data() + row, scene.width, step, step, scene.width - step,
              out.data() + row, tables);
    }
    return out;
}

std::vector<Pixel> blendRowsWith(BlendLanes lanes, const Scene& scene, const BlendTables& tables) {
    BlendScratch scratch;
    return blendInnerRows(
        scene, tables,
        [&scratch, lanes](const std::uint8_t* indices, int stride, int step, int first, int last,
                          Pixel* out, const BlendTables& blendTables) {
            blendRowWith(lanes, indices, stride, step, first, last, out, blendTables, scratch);
        });
}

// Colour (x + y) mod n of n colours: diagonal stripes one pixel wide, or a
// checkerboard, in which every neighbourhood holds each index at a diagonal.
Scene diagonalStripes(std::mt19937& random, int width, int height) {
    const int colors = 2 + static_cast<int>(random() % 3);
    std::vector<std::uint8_t> indices(std::size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            indices[std::size_t(y) * width + x] = static_cast<std::uint8_t>((x + y) % colors);
        }
    }
    return Scene(width, height, false, randomColors(random, colors), std::move(indices));
}

std::vector<Pixel> blendRowsOneByOne(const Scene& scene, const BlendTables& tables) {
    return blendInnerRows(scene, tables, blendRowOneByOne);
}

// Rows wide enough for several groups of pixels and a tail of any length,
// with neighbourhoods of one index, of two, of one repeated index among
// single ones, of nine different ones, of several repeated ones and of
// three indices thrice; each kind checked against the definition, through
// the pass, one pixel at a time and with every kind of lanes.
TEST(Filter, WideRowsOfEveryKindMatchTheDefinition) {
    std::mt19937 random(77);
    for (int round = 0; round < 180; ++round) {
        const int width = 17 + static_cast<int>(random() % 100);
        const int height = 3 + static_cast<int>(random() % 8);
        const int kind = round % 6;
        Scene scene = kind == 5   ? diagonalStripes(random, width, height)
                      : kind == 4 ? noise(random, width, height)
                      : kind == 0 ? manyColours(random, width, height)
                      : kind == 1 ? twoIndexTiles(random, width, height)
                      : kind == 2
                          ? flatWithBlobs(random, width, height, round % 8 == 2)
                          : pixelArt(random, width, height,
                                     std::vector<int>{2, 3, 5, 256}[round / 4 % 4], round % 8 == 3);
        scene.weights = presets[round / 6 % presets.size()];
        if (round % 18 == 17) {
            scene.weights[511] = 30; // no shortcut for one index
            scene.weights[8] = 20;   // none for nine different ones
        }
        const std::vector<Pixel> expected = scene.referenceFilter();
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(width) + " x " +
                     std::to_string(height));
        ASSERT_EQ(scene.filter(1), expected);
        const BlendTables tables(scene.palette, scene.weights);
        ASSERT_EQ(blendRowsOneByOne(scene, tables), expected);
        for (BlendLanes lanes : testing_support::blendLanesHere()) {
            ASSERT_EQ(blendRowsWith(lanes, scene, tables), expected)
                << "lanes " << static_cast<int>(lanes);
        }
    }
}

// The same pictures with some colours half or fully transparent: blended
// in groups of each width or one at a time, the same colours.
TEST(Filter, WideRowsWithTransparencyBlendAlikeInGroupsAndOneByOne) {
    std::mt19937 random(78);
    for (int round = 0; round < 60; ++round) {
        const int width = 17 + static_cast<int>(random() % 70);
        Scene scene = round % 3 == 0   ? manyColours(random, width, 5)
                      : round % 3 == 1 ? twoIndexTiles(random, width, 5)
                                       : pixelArt(random, width, 5, 4, round % 2 == 0);
        for (int i = 0; i < scene.palette.count; i += 1 + static_cast<int>(random() % 3)) {
            scene.palette.entries[i][3] =
                static_cast<std::uint8_t>(random() % 3 == 0 ? 0 : random());
        }
        scene.weights = presets[round % presets.size()];
        const BlendTables tables(scene.palette, scene.weights);
        ASSERT_TRUE(tables.translucent);
        for (BlendLanes lanes : testing_support::blendLanesHere()) {
            ASSERT_EQ(blendRowsWith(lanes, scene, tables), blendRowsOneByOne(scene, tables))
                << "round " << round << ", lanes " << static_cast<int>(lanes);
        }
    }
}

TEST(Filter, MoreThreadsThanRows) {
    std::mt19937 random(7);
    const Scene scene = pixelArt(random, 40, 5, 3, false);
    EXPECT_EQ(scene.filter(16), scene.referenceFilter());
}

TEST(Filter, LargePictureOverManyThreadsMatchesOneThread) {
    std::mt19937 random(99);
    const Scene scene = pixelArt(random, 301, 257, 256, false);
    EXPECT_EQ(scene.filter(7), scene.filter(1));
}

// A 3 x 3 neighbourhood given by the index of each cell (row by row) and the
// weights its codes carry; every other code has no weight.
struct BlendCase {
    const char* name;
    std::array<std::uint8_t, 9> cells;
    std::vector<std::int32_t> colors;
    std::vector<std::pair<std::uint8_t, std::int16_t>> indexWeights;
    std::uint32_t expected;
};

void PrintTo(const BlendCase& test, std::ostream* out) {
    *out << test.name;
}

class WorkedBlend : public testing::TestWithParam<BlendCase> {};

int codeOfIndex(const std::array<std::uint8_t, 9>& cells, std::uint8_t index) {
    int code = 0;
    for (int cell = 0; cell < 9; ++cell) {
        if (cells[cell] == index) {
            code += codeOfCell(cell);
        }
    }
    return code;
}

TEST_P(WorkedBlend, GivesTheStatedColour) {
    const BlendCase& test = GetParam();
    const FilterPalette palette = setFilterPalette(test.colors);
    WeightTable weights;
    weights.fill(noWeight);
    for (const auto& [index, weight] : test.indexWeights) {
        weights[codeOfIndex(test.cells, index)] = weight;
    }
    EXPECT_EQ(filterPixel(&test.cells[4], 3, 1, BlendTables(palette, weights)), test.expected);
    EXPECT_EQ(referenceFilterPixel(&test.cells[4], 3, 1, palette, weights), test.expected);
}

constexpr std::int32_t centreColor = 0xC86432; // (200, 100, 50)
constexpr std::int32_t colorA = 0x0A141E;      // (10, 20, 30)

INSTANTIATE_TEST_SUITE_P(Cases, WorkedBlend,
                         testing::Values(BlendCase{"CentreShareMakesUpTheRest",
                                                   {0, 0, 1, 1, 0, 1, 2, 2, 2},
                                                   {centreColor, colorA, 0xFFFFFF},
                                                   {{1, 40}, {2, 18}},
                                                   0x855F4E},
                                         BlendCase{"TotalAboveHundredIsTheDivisor",
                                                   {1, 1, 1, 1, 0, 2, 2, 2, 2},
                                                   {centreColor, 0xFF0000, 0x0000FF},
                                                   {{1, 60}, {2, 60}},
                                                   0x7F007F},
                                         // 255 x 51 / 101 = 128.8 and 255 x 50 / 101 = 126.2.
                                         BlendCase{"TotalJustAboveHundredIsTheDivisor",
                                                   {1, 1, 1, 1, 0, 2, 2, 2, 2},
                                                   {centreColor, 0xFF0000, 0x0000FF},
                                                   {{1, 51}, {2, 50}},
                                                   0x80007E},
                                         BlendCase{"CentreCountedTwice",
                                                   {0, 0, 0, 1, 0, 1, 1, 2, 2},
                                                   {centreColor, colorA, 0x000000},
                                                   {{0, 50}, {1, 30}},
                                                   0x8F4C2C},
                                         BlendCase{"LoneZeroWeightGivesThatColour",
                                                   {1, 1, 0, 1, 0, 2, 0, 2, 2},
                                                   {centreColor, colorA, 0x777777},
                                                   {{1, 0}},
                                                   0x0A141E},
                                         BlendCase{"TwoZeroWeightsKeepTheCentre",
                                                   {1, 1, 0, 1, 0, 2, 0, 2, 2},
                                                   {centreColor, colorA, 0x777777},
                                                   {{1, 0}, {2, 0}},
                                                   0xC86432},
                                         BlendCase{"NoWeightKeepsTheCentre",
                                                   {1, 2, 3, 4, 0, 5, 6, 7, 8},
                                                   {centreColor, 1, 2, 3, 4, 5, 6, 7, 8},
                                                   {},
                                                   0xC86432},
                                         BlendCase{"TotalOfExactlyHundred",
                                                   {0, 0, 0, 0, 0, 1, 1, 1, 1},
                                                   {0xFFFFFF, 0x000000},
                                                   {{0, 18}, {1, 82}},
                                                   0x2D2D2D},
                                         BlendCase{"TruncatesNeverRounds",
                                                   {0, 1, 1, 0, 0, 1, 0, 2, 2},
                                                   {0x000000, 0xFFFFFF, 0xFFFFFF},
                                                   {{1, 60}, {2, 60}},
                                                   0xFEFEFE}),
                         [](const auto& info) { return info.param.name; });

// Neighbourhoods with transparency, blended on premultiplied colours; each
// index's colour given with its alpha, and its weight as in BlendCase.
struct TranslucentCase {
    const char* name;
    std::array<std::uint8_t, 9> cells;
    std::vector<Pixel> colors;
    std::vector<std::pair<std::uint8_t, std::int16_t>> indexWeights;
    Pixel expected;
};

TEST(Filter, TranslucentBlendsGiveTheStatedColour) {
    const std::vector<TranslucentCase> cases = {
        // Alpha (40 x 100 x 1 + 5000) / 10000 rounds to 0: the colour goes too.
        {"AlphaRoundedToZeroIsClear",
         {0, 0, 0, 1, 0, 0, 0, 1, 0},
         {Pixel(0, 0, 0, 0), Pixel(200, 100, 50, 1)},
         {{1, 40}},
         Pixel(0, 0, 0, 0)},
        // Total 130 is the divisor, D = 13000, and the centre gets no share:
        // k = 6000, 4000, 3000, A = 6000 x 255 + 4000 x 128 + 3000 x 64 =
        // 2234000, alpha (A + 6500) / D = 172, red (6000 x 255 x 255 + A / 2)
        // / A = 175, green (3000 x 64 x 255 + A / 2) / A = 22, blue (4000 x
        // 128 x 255 + A / 2) / A = 58.
        {"TotalAboveHundredGivesTheCentreNoShare",
         {1, 1, 1, 2, 0, 2, 3, 3, 3},
         {Pixel(200, 100, 50, 128), Pixel(255, 0, 0, 255), Pixel(0, 0, 255, 128),
          Pixel(0, 255, 0, 64)},
         {{1, 60}, {2, 40}, {3, 30}},
         Pixel(175, 22, 58, 172)},
    };
    for (const TranslucentCase& test : cases) {
        SCOPED_TRACE(test.name);
        FilterPalette palette;
        for (const Pixel& color : test.colors) {
            palette.entries[palette.count++] = {color.red, color.green, color.blue, color.alpha};
        }
        WeightTable weights;
        weights.fill(noWeight);
        for (const auto& [index, weight] : test.indexWeights) {
            weights[codeOfIndex(test.cells, index)] = weight;
        }
        EXPECT_EQ(blendPixel(&test.cells[4], 3, 1, BlendTables(palette, weights)), test.expected);
    }
}

TEST(Filter, StepTwoReachesTwoColumnsButOneRow) {
    // White above and below the centre; the white beside it is only where a
    // step of 1 would look. With a step of 2 white has the code of top and
    // bottom (weight 40) and black its complement (weight 60).
    const std::array<std::uint8_t, 15> map = {0, 0, 1, 0, 0, //
                                              0, 1, 0, 1, 0, //
                                              0, 0, 1, 0, 0};
    const FilterPalette palette = setFilterPalette(std::vector<std::int32_t>{0x000000, 0xFFFFFF});
    const BlendTables tables(palette, initialWeightTable);
    EXPECT_EQ(filterPixel(&map[7], 5, 2, tables), 0x666666u);
    EXPECT_EQ(referenceFilterPixel(&map[7], 5, 2, palette, initialWeightTable), 0x666666u);
    EXPECT_NE(filterPixel(&map[7], 5, 1, tables), 0x666666u);
}

TEST(Filter, PicturesWithoutInnerPixelsAreCopied) {
    std::mt19937 random(5);
    for (const auto& [width, height, doubled] :
         std::vector<std::tuple<int, int, bool>>{{0, 0, true},
                                                 {0, 6, true},
                                                 {6, 0, true},
                                                 {1, 1, true},
                                                 {1, 9, true},
                                                 {9, 1, true},
                                                 {2, 2, false},
                                                 {9, 2, false},
                                                 {4, 9, true},
                                                 {9, 4, true}}) {
        const Scene scene = pixelArt(random, width, height, 3, doubled);
        EXPECT_EQ(scene.filter(2), scene.pixels) << width << " x " << height;
    }
}

TEST(Filter, SingleColourPictureIsUnchanged) {
    std::mt19937 random(11);
    const Scene scene = pixelArt(random, 20, 20, 1, false);
    EXPECT_EQ(scene.filter(3), scene.pixels);
}

} // namespace
