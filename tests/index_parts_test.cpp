#include "palette/palette.hpp"
#include "state/state.hpp"

#include <gtest/gtest.h>
#include <random>

namespace {

class IndexParts : public testing::Test {
  protected:
    void SetUp() override { resetProgramState(); }
    void TearDown() override { resetProgramState(); }
};

Color distinctColor(int n) {
    return Color(n & 0xFF, (n >> 8) & 0xFF, 3);
}

// Runs of colours drawn from a set that grows along the picture, so later
// parts meet colours of their own as well as earlier parts' colours in another
// order. Large enough to be split into several parts.
std::vector<Color> growingPalettePicture(int colorCount) {
    std::mt19937 random(777);
    std::vector<Color> pixels;
    constexpr std::size_t size = 600000;
    while (pixels.size() < size) {
        const int available = 1 + static_cast<int>(colorCount * pixels.size() / size);
        pixels.insert(pixels.end(), random() % 9 + 1, distinctColor(random() % available));
    }
    pixels.back() = distinctColor(colorCount - 1); // a colour met only at the very end
    return pixels;
}

struct SerialResult {
    std::vector<std::uint8_t> indices;
    std::vector<std::uint32_t> palette;
    Failure failure = Failure::None;
};

SerialResult indexOnePixelAtATime(const std::vector<Color>& pixels) {
    resetProgramState();
    SerialResult result;
    for (const Color& pixel : pixels) {
        const int index = findOrAddColor(pixel);
        if (index == paletteFull) {
            result.failure = Failure::TooManyColors;
            break;
        }
        result.indices.push_back(static_cast<std::uint8_t>(index));
    }
    for (int i = 0; i < paletteCount; ++i) {
        result.palette.push_back(palette[i].packed());
    }
    resetProgramState();
    return result;
}

std::vector<std::uint32_t> currentPalette() {
    std::vector<std::uint32_t> colors;
    for (int i = 0; i < paletteCount; ++i) {
        colors.push_back(palette[i].packed());
    }
    return colors;
}

TEST_F(IndexParts, AnyNumberOfPartsGivesTheSerialIndicesAndPalette) {
    const std::vector<Color> pixels = growingPalettePicture(256);
    const SerialResult expected = indexOnePixelAtATime(pixels);
    ASSERT_EQ(expected.failure, Failure::None);
    for (unsigned parts : {1u, 2u, 3u, 8u, 1000u}) {
        SCOPED_TRACE(parts);
        resetProgramState();
        std::vector<std::uint8_t> indices(pixels.size());
        ASSERT_EQ(indexPixels(pixels, indices, parts), Failure::None);
        EXPECT_EQ(currentPalette(), expected.palette);
        EXPECT_TRUE(indices == expected.indices);
    }
}

// 200 colours in the first half, 200 partly other ones in the second: every
// part fits, only the merged palette overflows.
std::vector<Color> overflowingHalves() {
    std::vector<Color> pixels;
    for (int half = 0; half < 2; ++half) {
        for (int n = 0; n < 150000; ++n) {
            pixels.push_back(distinctColor(half * 100 + n % 200));
        }
    }
    return pixels;
}

// Whether one part alone holds a 257th colour or only the merged palette
// does, the run fails with the palette that the serial scan leaves.
TEST_F(IndexParts, TooManyColoursLeavesTheSerialPalette) {
    const std::vector<std::vector<Color>> pictures = {
        growingPalettePicture(257), growingPalettePicture(400), overflowingHalves()};
    for (const std::vector<Color>& pixels : pictures) {
        const SerialResult expected = indexOnePixelAtATime(pixels);
        ASSERT_EQ(expected.failure, Failure::TooManyColors);
        for (unsigned parts : {2u, 5u}) {
            SCOPED_TRACE(parts);
            resetProgramState();
            std::vector<std::uint8_t> indices(pixels.size());
            EXPECT_EQ(indexPixels(pixels, indices, parts), Failure::TooManyColors);
            EXPECT_EQ(currentPalette(), expected.palette);
        }
    }
}

} // namespace
