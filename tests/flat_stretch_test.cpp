/*
 * Checks that the pass gives the same colours as blending pixel by pixel on pictures with long
 * runs of one index. The fixture builds such a picture in global state, filterImage filters it on
 * one thread, and filterPixel then recomputes the inner pixels from the same index map and
 * weights. Because filterPixel is the yardstick, an error in the blend itself would not show here.
 */
#include "filter/filter_pass.hpp"
#include "filter/pixel_blend.hpp"
#include "palette/palette.hpp"
#include "rules/weight_table.hpp"
#include "state/state.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <random>

namespace {

class FlatStretches : public testing::Test {
  protected:
    void SetUp() override { resetProgramState(); }
    void TearDown() override { resetProgramState(); }

    // Mostly index 0, with a few small blobs of other indices: long flat
    // stretches, broken at every offset somewhere.
    void makePicture(std::mt19937& random, int width, int height, bool doubled) {
        setFilterPalette(std::vector<std::int32_t>{0x204060, 0xF0C080, 0x10E020, 0x808080});
        indexMap.assign(std::size_t(width) * height, 0);
        const int blobs = 1 + static_cast<int>(random() % 4);
        for (int blob = 0; blob < blobs; ++blob) {
            // Width and height must be above 0, as they are divisors here; a blob may start in any
            // column.
            const int left = static_cast<int>(random() % width);
            const int top = static_cast<int>(random() % height);
            const auto index = static_cast<std::uint8_t>(1 + random() % 3);
            for (int y = top; y < std::min(height, top + 3); ++y) {
                for (int x = left; x < std::min(width, left + 3); ++x) {
                    if (random() % 2 == 0) {
                        indexMap[std::size_t(y) * width + x] = index;
                    }
                }
            }
        }
        // Runs after the blobs are drawn, because they can start or end in the middle of a column
        // pair.
        if (doubled) {
            for (std::size_t i = 0; i < indexMap.size(); ++i) {
                if (i % width % 2 == 1) {
                    indexMap[i] = indexMap[i - 1];
                }
            }
        }
        testing_support::usePictureOfIndexMap(width, height, doubled);
    }
};

// Flat stretches are skipped several columns at a time; every inner pixel
// must still get the colour that its own blend gives.
TEST_F(FlatStretches, EveryInnerPixelAgreesWithItsOwnBlend) {
    std::mt19937 random(31);
    const std::vector<void (*)()> weightings = {applyPreset1, applyPreset2, applyPreset3,
                                                applyPreset4, applyPreset5};
    for (int round = 0; round < 400; ++round) {
        // Five presets against two widths: as 5 and 2 share no factor, ten rounds cover all the
        // pairings.
        weightings[round % weightings.size()]();
        const bool doubled = round % 2 == 1;
        const int step = doubled ? 2 : 1;
        const int width = 5 + static_cast<int>(random() % 40);
        // Heights run from 3 to 8. With a step of 2, heights 3 and 4 have no inner row, so the
        // loops below compare nothing.
        const int height = 3 + static_cast<int>(random() % 6);
        makePicture(random, width, height, doubled);
        ASSERT_EQ(filterImage(1), Failure::None);
        for (int y = step; y < height - step; ++y) {
            for (int x = step; x < width - step; ++x) {
                const std::size_t i = std::size_t(y) * width + x;
                ASSERT_EQ(filteredPixels[i].packed(),
                          filterPixel(&indexMap[i], width, static_cast<std::uint8_t>(step)))
                    << "round " << round << ", pixel " << x << ", " << y;
            }
        }
    }
}

} // namespace
