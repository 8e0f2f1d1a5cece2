#include "filter/filter_pass.hpp"
#include "filter/pixel_blend.hpp"
#include "palette/palette.hpp"
#include "rules/weight_table.hpp"
#include "state/state.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <random>

namespace {

class ManyColours : public testing::Test {
  protected:
    void SetUp() override { resetProgramState(); }
    void TearDown() override { resetProgramState(); }

    // Random pixels from 256 colours, with a few repeats forced in, so that
    // neighbourhoods of nine different indices and of repeated ones mix.
    void makePicture(std::mt19937& random, int width, int height) {
        std::vector<std::int32_t> colors;
        for (int i = 0; i < 256; ++i) {
            colors.push_back(static_cast<std::int32_t>(random() & 0xFFFFFF));
        }
        setFilterPalette(colors);
        indexMap.resize(std::size_t(width) * height);
        for (std::size_t i = 0; i < indexMap.size(); ++i) {
            indexMap[i] = i > 0 && random() % 6 == 0 ? indexMap[i - 1]
                                                     : static_cast<std::uint8_t>(random() % 256);
        }
        testing_support::usePictureOfIndexMap(width, height, false);
    }

    void expectEveryInnerPixelAsItsOwnBlend() {
        ASSERT_EQ(filterImage(1), Failure::None);
        for (int y = 1; y + 1 < imageHeight; ++y) {
            for (int x = 1; x + 1 < imageWidth; ++x) {
                const std::size_t i = std::size_t(y) * imageWidth + x;
                ASSERT_EQ(filteredPixels[i].packed(), filterPixel(&indexMap[i], imageWidth, 1))
                    << "pixel " << x << ", " << y;
            }
        }
    }
};

// Neighbourhoods of nine different indices are settled without a blend when
// single positions carry no weight; the rest are blended as usual.
TEST_F(ManyColours, NineDifferentIndicesKeepTheCentreColour) {
    std::mt19937 random(5);
    makePicture(random, 60, 40);
    expectEveryInnerPixelAsItsOwnBlend();
}

// A table in which single positions have weights must blend them all.
TEST_F(ManyColours, WeightedSinglePositionsAreBlended) {
    std::mt19937 random(6);
    makePicture(random, 60, 40);
    buildWeightTable();
    weightTable[16] = 40;  // the centre alone
    weightTable[256] = 25; // the top-left corner alone
    weightTable[2] = 0;    // the right alone
    expectEveryInnerPixelAsItsOwnBlend();
}

} // namespace
