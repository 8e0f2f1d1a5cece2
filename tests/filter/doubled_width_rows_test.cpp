// SPDX-License-Identifier: MIT
#include "palette/palette.hpp"

#include <gtest/gtest.h>

using namespace pixsmooth::detail;

namespace {

// Rows long enough to be compared several pairs at a time, with widths that
// leave a tail and, when odd, start each row at an odd offset.
TEST(DoubledWidthRows, EveryPairOfLongRowsIsCompared) {
    constexpr int height = 3;
    for (int width : {8, 9, 16, 17, 23}) {
        std::vector<std::uint8_t> indices;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Neighbouring pairs differ; with an odd width the last
                // column takes part in no pair.
                indices.push_back(static_cast<std::uint8_t>(
                    x + 1 < width || width % 2 == 0 ? x / 2 + 10 * y : 200));
            }
        }
        ASSERT_TRUE(hasDoubledWidth(indices, width, height)) << width;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x + 1 < width; x += 2) {
                std::vector<std::uint8_t> broken = indices;
                ++broken[std::size_t(y) * width + x + 1];
                EXPECT_FALSE(hasDoubledWidth(broken, width, height))
                    << "width " << width << ", pair at " << x << ", " << y;
            }
        }
    }
}

} // namespace
