// SPDX-License-Identifier: MIT
#include "classic/state.hpp"
#include "classic/steps.hpp"
#include "rules/weight_table.hpp"
#include "test_support.hpp"

#include <array>
#include <filesystem>
#include <gtest/gtest.h>
#include <pixsmooth/pixsmooth.hpp>
#include <string>
#include <vector>

using namespace pixsmooth::detail;

namespace {

using Entry = std::array<std::uint8_t, 4>;

struct StepsCase {
    std::vector<std::string> rows;
    int paletteCount;
    // Filter palette entries worked out by hand, alpha included.
    std::vector<Entry> entries;
};

Pixel pixelOf(char c) {
    switch (c) {
    case 'r':
        return {255, 0, 0, 128};
    case 't':
        return {9, 9, 9, 0}; // fully transparent: indexed as (0, 0, 0, 0)
    case 'b':
        return {0, 0, 255};
    case 'g':
        return {0, 200, 0};
    default:
        return {255, 255, 255};
    }
}

std::vector<Pixel> picture(const std::vector<std::string>& rows) {
    std::vector<Pixel> pixels;
    for (const std::string& row : rows) {
        for (const char c : row) {
            pixels.push_back(pixelOf(c));
        }
    }
    return pixels;
}

} // namespace

// The steps move each library result into its variable whole, alpha
// included, and replace what an earlier picture left there: two pictures in
// a row come out as smooth() filters each. The classic run itself reads only
// opaque pictures, so these colours reach the steps directly.
TEST(ClassicSteps, HandTheLibraryResultsOnWhole) {
    ASSERT_EQ(buildWeightTable(ruleTable), presetWeightTable(pixsmooth::defaultPreset));
    const std::vector<StepsCase> cases = {
        {{"..rrrr..", ".rrttrr.", "rrtttbrr", "rrtbbbrr", ".rrbbrr.", "..rrrr.."},
         4,
         {{255, 255, 255, 255}, {255, 0, 0, 128}, {0, 0, 0, 0}, {0, 0, 255, 255}}},
        {{"ggggg", "g.g.g", "gg.gg", "g.g.g", "ggggg"},
         2,
         {{0, 200, 0, 255}, {255, 255, 255, 255}}},
    };
    for (const StepsCase& c : cases) {
        const int width = static_cast<int>(c.rows[0].size());
        const int height = static_cast<int>(c.rows.size());
        imageWidth = width;
        imageHeight = height;
        const std::vector<Pixel> pixels = picture(c.rows);
        sourcePixels.assign(pixels.begin(), pixels.end());
        copyToColorPixels();
        ASSERT_EQ(buildIndexMap(1), Failure::None);
        exportFilterPalette();
        detectDoubledWidth();
        ASSERT_EQ(filterImage(1), Failure::None);
        copyFilteredResult();

        EXPECT_EQ(palette.count, c.paletteCount);
        EXPECT_EQ(filterPalette.count, c.paletteCount);
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(filterPalette.entries[i], c.entries[i]) << "entry " << i;
        }
        EXPECT_FALSE(doubledWidth);
        const Result<Image> smoothed = pixsmooth::smooth(Image{width, height, pixels});
        ASSERT_TRUE(smoothed.ok());
        const std::vector<Pixel> result(resultPixels.begin(), resultPixels.end());
        EXPECT_EQ(result, smoothed.value.pixels);
        EXPECT_NE(result, pixels) << "the picture has pixels to blend";
    }
}

// A streamed picture's pending file that a pass could not write whole is
// dropped at the commit, however much of it was written; the other is
// given its name.
TEST(ClassicSteps, PendingFilesNotWrittenWholeAreNotNamed) {
    testing_support::TemporaryFolder folder;
    const std::string base = (folder.path() / "pic").string();
    std::array<SaveRequest, 2> requests = {SaveRequest{base, {}},
                                           SaveRequest{base + "_filtered", {}}};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        pendingSaves[i] = PendingFile::create(requests[i].path + ".tga", nullptr);
        ASSERT_TRUE(pendingSaves[i]);
        ASSERT_TRUE(pendingSaves[i]->write(std::vector<std::uint8_t>(10, 1)));
    }
    pendingWritten = {false, true};
    commitPendingSaves(requests);
    EXPECT_FALSE(requests[0].saved);
    EXPECT_TRUE(requests[1].saved);
    EXPECT_FALSE(std::filesystem::exists(base + ".tga"));
    EXPECT_TRUE(std::filesystem::exists(base + "_filtered.tga"));
    EXPECT_FALSE(pendingSaves[0] || pendingSaves[1]);
}
