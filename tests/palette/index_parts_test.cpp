// SPDX-License-Identifier: MIT
#include "palette/palette.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <random>

using namespace pixsmooth::detail;

namespace {

using testing_support::findOrAddColor;

Pixel distinctColor(int n) {
    return Pixel(n & 0xFF, (n >> 8) & 0xFF, 3);
}

// Runs of colours drawn from a set that grows along the picture, so later
// parts meet colours of their own as well as earlier parts' colours in another
// order. Large enough to be split into several parts.
std::vector<Pixel> growingPalettePicture(int colorCount) {
    std::mt19937 random(777);
    std::vector<Pixel> pixels;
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

std::vector<std::uint32_t> colorsOf(const Palette& palette) {
    std::vector<std::uint32_t> colors;
    for (int i = 0; i < palette.count; ++i) {
        colors.push_back(packedRgb(palette.colors[i]));
    }
    return colors;
}

SerialResult indexOnePixelAtATime(const std::vector<Pixel>& pixels) {
    SerialResult result;
    Palette palette;
    for (const Pixel& pixel : pixels) {
        const int index = findOrAddColor(palette, Pixel(pixel.red, pixel.green, pixel.blue));
        if (index == paletteFull) {
            result.failure = Failure::TooManyColors;
            break;
        }
        result.indices.push_back(static_cast<std::uint8_t>(index));
    }
    result.palette = colorsOf(palette);
    return result;
}

TEST(IndexParts, AnyNumberOfPartsGivesTheSerialIndicesAndPalette) {
    const std::vector<Pixel> pixels = growingPalettePicture(256);
    const SerialResult expected = indexOnePixelAtATime(pixels);
    ASSERT_EQ(expected.failure, Failure::None);
    for (unsigned parts : {1u, 2u, 3u, 8u, 1000u}) {
        SCOPED_TRACE(parts);
        const Result<IndexedPicture> indexed = indexPixels(pixels, parts);
        ASSERT_TRUE(indexed.ok());
        EXPECT_EQ(colorsOf(indexed.value.palette), expected.palette);
        EXPECT_TRUE(indexed.value.indices == expected.indices);
    }
}

// 200 colours in the first half, 200 partly other ones in the second: every
// part fits, only the merged palette overflows.
std::vector<Pixel> overflowingHalves() {
    std::vector<Pixel> pixels;
    for (int half = 0; half < 2; ++half) {
        for (int n = 0; n < 150000; ++n) {
            pixels.push_back(distinctColor(half * 100 + n % 200));
        }
    }
    return pixels;
}

// Whether one part alone holds a 257th colour or only the merged palette
// does, the run fails with the palette that the serial scan leaves.
TEST(IndexParts, TooManyColoursLeavesTheSerialPalette) {
    const std::vector<std::vector<Pixel>> pictures = {
        growingPalettePicture(257), growingPalettePicture(400), overflowingHalves()};
    for (const std::vector<Pixel>& pixels : pictures) {
        const SerialResult expected = indexOnePixelAtATime(pixels);
        ASSERT_EQ(expected.failure, Failure::TooManyColors);
        for (unsigned parts : {2u, 5u}) {
            SCOPED_TRACE(parts);
            const Result<IndexedPicture> indexed = indexPixels(pixels, parts);
            EXPECT_EQ(indexed.failure, Failure::TooManyColors);
            EXPECT_EQ(colorsOf(indexed.value.palette), expected.palette);
        }
    }
}

} // namespace
