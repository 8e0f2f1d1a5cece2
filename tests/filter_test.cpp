/*
 * Checks the filtering pass and its single-pixel blend against a slow reference spelled out here.
 * The tests put a palette, an index map and weights into global state, run filterImage, and
 * compare filteredPixels byte for byte with the reference, a one-thread run or the source picture.
 * Hand-worked neighbourhoods hold both blends to the same stated colours, so the reference is
 * itself checked. The picture must be in place before either pass runs.
 */
#include "filter/filter_pass.hpp"
#include "filter/pixel_blend.hpp"
#include "palette/palette.hpp"
#include "rules/weight_table.hpp"
#include "state/state.hpp"
#include "test_support.hpp"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <tuple>

namespace {

// The blend exactly as defined, palette-wide loops and floating-point total
// included, to check the real blend against.
std::uint32_t referenceFilterPixel(const std::uint8_t* p, int rowStride, std::uint8_t step) {
    buildWeightTable();
    const int c = *p;
    std::array<std::uint8_t, 4> newpoint = filterPalette[c];
    std::array<std::uint16_t, 256> binaryvalue;
    // Only entries below filterPaletteCount are cleared, so an index in the neighbourhood must be
    // less than that count; a larger one would add to an uninitialised value.
    for (int i = 0; i < filterPaletteCount; ++i) {
        binaryvalue[i] = 0;
    }
    // The offsets go down the left column, the middle and the right, matching the bits below. The
    // step widens only the horizontal reach; the rows used are one rowStride away.
    const std::array<std::ptrdiff_t, 9> offsets = {-step - rowStride, -step, -step + rowStride,
                                                   -rowStride,        0,     rowStride,
                                                   step - rowStride,  step,  step + rowStride};
    const std::array<std::uint16_t, 9> bits = {256, 128, 64, 32, 16, 8, 4, 2, 1};
    for (int position = 0; position < 9; ++position) {
        // The nine bits are distinct, so the sum tells which cells hold an index: left, right and
        // bottom-left give 128 + 2 + 64 = 194. An absent index keeps code 0.
        binaryvalue[p[offsets[position]]] += bits[position];
    }
    int weightedCount = 0;
    float weightTotal = 0;
    std::array<int, 4> nonnulindex = {-1, -1, -1, -1};
    for (int i = 0; i < filterPaletteCount; ++i) {
        const int w = weightTable[binaryvalue[i]];
        // A code with no weight has -1, whereas 0 counts as a weight: it raises weightedCount
        // without adding to the total.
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
    // A single weighted index of weight 0 replaces the centre outright, and clearing the count
    // skips the mixing. Two zero weights do reach the mixing, where the centre's share is 100 - 0
    // = 100 and its colour stays.
    if (weightedCount == 1 && weightTotal == 0) {
        newpoint = filterPalette[nonnulindex[0]];
        weightedCount = 0;
    }
    if (weightedCount >= 1) {
        newpoint = {0, 0, 0, 0};
        float divisor = weightTotal;
        // Below 100 the centre colour makes up the difference: weights 40 and 18 leave it 42, so a
        // red of 200 starts at 84. From 100 upwards it gets no extra share and the total is the
        // divisor.
        if (weightTotal < 100) {
            const int centreShare = 100 - static_cast<int>(weightTotal);
            divisor = 100;
            for (int k = 0; k < 3; ++k) {
                newpoint[k] = static_cast<std::uint8_t>(static_cast<int>(
                    static_cast<float>(filterPalette[c][k] * centreShare) / 100.0f));
            }
        }
        for (int i = 0; i < filterPaletteCount; ++i) {
            const int w = weightTable[binaryvalue[i]];
            if (w == -1) {
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                // Each share is truncated before it is added, so the sum can fall short: two
                // shares of 255 x 60 / 120 = 127.5 make 254, not 255.
                const int q =
                    static_cast<int>(static_cast<float>(filterPalette[i][k] * w) / divisor);
                newpoint[k] = static_cast<std::uint8_t>(newpoint[k] + static_cast<std::uint8_t>(q));
            }
        }
    }
    return (std::uint32_t{newpoint[0]} << 16) | (std::uint32_t{newpoint[1]} << 8) | newpoint[2];
}

// The pass as defined: a frame of `step` pixels copied, every other pixel
// blended; every fourth byte 255.
std::vector<Color> referenceFilterImage() {
    const int step = doubledWidth ? 2 : 1;
    std::vector<Color> result(std::size_t(imageWidth) * imageHeight);
    for (int y = 0; y < imageHeight; ++y) {
        for (int x = 0; x < imageWidth; ++x) {
            const std::size_t i = std::size_t(y) * imageWidth + x;
            // The frame is as many rows deep as columns, although the blend reaches just one row
            // up and down. It keeps the blend's reads inside indexMap.
            const bool frame =
                x < step || x >= imageWidth - step || y < step || y >= imageHeight - step;
            const Color& source = colorPixels[i];
            result[i].setBytes(
                frame ? Color(source.red, source.green, source.blue, 255)
                      : Color::fromPacked(referenceFilterPixel(&indexMap[i], imageWidth,
                                                               static_cast<std::uint8_t>(step))));
        }
    }
    return result;
}

// Copies the raw storage so that comparisons cover the fourth byte of a pixel too. Color must be
// exactly four bytes and trivially copyable.
std::vector<std::uint8_t> bytesOf(const std::vector<Color>& pixels) {
    std::vector<std::uint8_t> bytes(pixels.size() * 4);
    if (!bytes.empty()) { // an empty vector may have no data pointer, which memcpy must not get
        std::memcpy(bytes.data(), pixels.data(), bytes.size());
    }
    return bytes;
}

// The filter works on global state, so it is reset before a test as well as after it.
class Filter : public testing::Test {
  protected:
    void SetUp() override { resetProgramState(); }
    void TearDown() override { resetProgramState(); }

    // A picture over a palette of `paletteSize` random colours. Pixels are
    // drawn from a few colours at a time, as in pixel art, so that most
    // neighbourhoods hold two to four indices and the rules apply.
    void makePicture(std::mt19937& random, int width, int height, int paletteSize, bool doubled) {
        std::vector<std::int32_t> colors;
        for (int i = 0; i < paletteSize; ++i) {
            colors.push_back(static_cast<std::int32_t>(random() & 0xFFFFFF));
        }
        setFilterPalette(colors);
        indexMap.resize(std::size_t(width) * height);
        // Gives one to four local colours. paletteSize must be at least 1, since it becomes a
        // divisor.
        const int localColors = 1 + static_cast<int>(random() % std::min(paletteSize, 4));
        std::vector<std::uint8_t> local;
        for (int i = 0; i < localColors; ++i) {
            local.push_back(static_cast<std::uint8_t>(random() % paletteSize));
        }
        for (std::size_t i = 0; i < indexMap.size(); ++i) {
            // A doubled picture repeats an even column in the odd one after it. Parity comes from
            // the column, not from i, because rows of odd width start at alternating parities; i -
            // 1 stays in the row.
            if (doubled && i % width % 2 == 1) {
                indexMap[i] = indexMap[i - 1];
            } else if (random() % 8 == 0) {
                indexMap[i] = static_cast<std::uint8_t>(random() % paletteSize);
            } else {
                indexMap[i] = local[random() % local.size()];
            }
        }
        testing_support::usePictureOfIndexMap(width, height, doubled);
    }
};

TEST_F(Filter, MatchesTheDefinitionOnRandomPictures) {
    std::mt19937 random(2024);
    // State is not reset between rounds, so a preset must also take effect after another one has
    // been in use.
    for (int round = 0; round < 600; ++round) {
        // The remainders by 9 and by 3 are tied: sizes 1, 4 and 100 meet preset 3 and one thread,
        // 2, 7 and 255 preset 4 and two, 3, 16 and 256 preset 2 and three.
        const int paletteSize = std::vector<int>{1, 2, 3, 4, 7, 16, 100, 255, 256}[round % 9];
        const int width = static_cast<int>(random() % 30);
        const int height = static_cast<int>(random() % 30);
        const bool doubled = random() % 2 == 0;
        makePicture(random, width, height, paletteSize, doubled);
        if (round % 3 == 0) {
            applyPreset3(); // weights of 0: the lone-zero and all-zero cases
        } else if (round % 3 == 1) {
            applyPreset4();
        } else {
            applyPreset2();
        }
        const auto expected = bytesOf(referenceFilterImage());
        ASSERT_EQ(filterImage(1 + round % 3), Failure::None);
        ASSERT_EQ(bytesOf(filteredPixels), expected)
            << "round " << round << ", " << width << " x " << height << ", palette " << paletteSize
            << ", doubled " << doubled;
    }
}

// Five rows leave three to blend, too few to give 16 threads a row each.
TEST_F(Filter, MoreThreadsThanRows) {
    std::mt19937 random(7);
    makePicture(random, 40, 5, 3, false);
    const auto expected = bytesOf(referenceFilterImage());
    ASSERT_EQ(filterImage(16), Failure::None);
    EXPECT_EQ(bytesOf(filteredPixels), expected);
}

// The 255 inner rows do not divide evenly by 7 (36 each, 3 left over), so a remainder that went
// unblended would show as a difference.
TEST_F(Filter, LargePictureOverManyThreadsMatchesOneThread) {
    std::mt19937 random(99);
    makePicture(random, 301, 257, 256, false);
    ASSERT_EQ(filterImage(1), Failure::None);
    const auto singleThreaded = bytesOf(filteredPixels);
    ASSERT_EQ(filterImage(7), Failure::None);
    EXPECT_EQ(bytesOf(filteredPixels), singleThreaded);
}

// A 3 x 3 neighbourhood given by the index of each cell (row by row) and the
// weights its codes carry; every other code has no weight.
struct BlendCase {
    const char* name;
    std::array<std::uint8_t, 9> cells;
    std::vector<std::int32_t> colors;
    // A weight belongs to the code that the index forms in cells, so an index listed here must
    // occur there: a missing one has code 0, which all absent indices share.
    std::vector<std::pair<std::uint8_t, std::int16_t>> indexWeights;
    std::uint32_t expected;
};

void PrintTo(const BlendCase& test, std::ostream* out) {
    *out << test.name;
}

class WorkedBlend : public testing::TestWithParam<BlendCase> {
  protected:
    void SetUp() override { resetProgramState(); }
    void TearDown() override { resetProgramState(); }
};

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
    setFilterPalette(test.colors);
    weightTable.fill(noWeight);
    for (const auto& [index, weight] : test.indexWeights) {
        weightTable[codeOfIndex(test.cells, index)] = weight;
    }
    // The reference calls buildWeightTable first; the flag marks the table filled by hand as
    // finished, so that it is kept.
    weightTableBuilt = true;
    EXPECT_EQ(filterPixel(&test.cells[4], 3, 1), test.expected);
    EXPECT_EQ(referenceFilterPixel(&test.cells[4], 3, 1), test.expected);
}

constexpr std::int32_t centreColor = 0xC86432; // (200, 100, 50)
constexpr std::int32_t colorA = 0x0A141E;      // (10, 20, 30)

// In CentreShareMakesUpTheRest red is 84 from the centre (42 percent), 4 from index 1 and 45 from
// index 2 (45.9 truncated): 133, or 0x85. In CentreCountedTwice the centre's index has its own
// weight of 50 and also takes the 20 that 50 + 30 leaves: 100 + 40 + 3 = 143, or 0x8F.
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

TEST_F(Filter, StepTwoReachesTwoColumnsButOneRow) {
    // White above and below the centre; the white beside it is only where a
    // step of 1 would look. With a step of 2 white has the code of top and
    // bottom (weight 40) and black its complement (weight 60).
    const std::array<std::uint8_t, 15> map = {0, 0, 1, 0, 0, //
                                              0, 1, 0, 1, 0, //
                                              0, 0, 1, 0, 0};
    setFilterPalette(std::vector<std::int32_t>{0x000000, 0xFFFFFF});
    // The pointer is at the middle of the second row. White's share is 255 x 40 / 100 = 102, or
    // 0x66; black adds nothing.
    EXPECT_EQ(filterPixel(&map[7], 5, 2), 0x666666u);
    EXPECT_EQ(referenceFilterPixel(&map[7], 5, 2), 0x666666u);
    EXPECT_NE(filterPixel(&map[7], 5, 1), 0x666666u);
}

// Includes the largest sizes that are still all frame: a width or height of 4 with a step of 2,
// and of 2 with a step of 1.
TEST_F(Filter, PicturesWithoutInnerPixelsAreCopied) {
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
        makePicture(random, width, height, 3, doubled);
        ASSERT_EQ(filterImage(2), Failure::None);
        EXPECT_EQ(bytesOf(filteredPixels), bytesOf(sourcePixels)) << width << " x " << height;
        // With nothing to blend, the pass must finish without building the weights.
        EXPECT_FALSE(weightTableBuilt);
    }
}

// Inner neighbourhoods hold index 0 in all nine cells, code 511, and must give back its colour
// exactly.
TEST_F(Filter, SingleColourPictureIsUnchanged) {
    std::mt19937 random(11);
    makePicture(random, 20, 20, 1, false);
    ASSERT_EQ(filterImage(3), Failure::None);
    EXPECT_EQ(bytesOf(filteredPixels), bytesOf(sourcePixels));
}

} // namespace
