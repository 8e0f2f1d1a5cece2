// SPDX-License-Identifier: MIT
// The tool's sprite sheet options: --grid, --grid-margin and --grid-spacing
// parsed, refused in the usage errors' words, and a sheet smoothed cell by
// cell with its cells' failures named.
#include "extended/command_line.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <pixsmooth/pixsmooth.hpp>
#include <string>
#include <tuple>
#include <vector>

namespace {

using pixsmooth::Pixel;
using pixsmooth::SheetGrid;
using testing_support::TemporaryFolder;

// The expected grid is written as cell width, cell height, margin, spacing. Without any grid
// option all four stay 0. The other cases mix "--grid 16x8" with "--grid=3X65535", accept a
// capital X, reach the upper bound 65535 and put options after the file name.
TEST(GridOptions, GiveTheSheetsLayout) {
    const std::vector<std::pair<std::vector<std::string_view>, SheetGrid>> cases = {
        {{"a"}, {0, 0, 0, 0}},
        {{"--grid", "16x8", "a"}, {16, 8, 0, 0}},
        {{"--grid=3X65535", "--grid-margin=2", "--grid-spacing", "0", "a"}, {3, 65535, 2, 0}},
        {{"--grid-spacing=4", "a", "--grid", "1x1", "--grid-margin", "65535"}, {1, 1, 65535, 4}},
    };
    for (const auto& [arguments, grid] : cases) {
        const CommandLine parsed = parseCommandLine(arguments);
        SCOPED_TRACE(arguments.front());
        // ASSERT rather than EXPECT, because the options of a refused command line are not worth
        // comparing; the parser's own error is printed instead.
        ASSERT_EQ(parsed.action, CommandLine::Action::Run) << parsed.error;
        EXPECT_EQ(parsed.options.grid.cellWidth, grid.cellWidth);
        EXPECT_EQ(parsed.options.grid.cellHeight, grid.cellHeight);
        EXPECT_EQ(parsed.options.grid.margin, grid.margin);
        EXPECT_EQ(parsed.options.grid.spacing, grid.spacing);
    }
}

TEST(GridOptions, BadValuesAreUsageErrors) {
    // Starts with the quote that closes the refused value, so each case appends it to "invalid
    // grid '" and the value as typed.
    const std::string badCell = "': give a cell's width and height in pixels such as 16x16";
    // Covers a missing or zero side, a third side, a sign, and 65536, one past the limit.
    // "--grid-spacing=0" without --grid is refused too, so giving the option counts, even with the
    // value a sheet has by default. A last --grid without a value fails although an earlier one
    // was complete.
    const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases = {
        {{"--grid", "16", "a"}, "invalid grid '16" + badCell},
        {{"--grid=0x8", "a"}, "invalid grid '0x8" + badCell},
        {{"--grid=8x", "a"}, "invalid grid '8x" + badCell},
        {{"--grid=x8", "a"}, "invalid grid 'x8" + badCell},
        {{"--grid=8x8x8", "a"}, "invalid grid '8x8x8" + badCell},
        {{"--grid=65536x1", "a"}, "invalid grid '65536x1" + badCell},
        {{"--grid=-8x8", "a"}, "invalid grid '-8x8" + badCell},
        {{"--grid=8x8", "--grid-margin=-1", "a"},
         "invalid --grid-margin '-1': give a number of pixels from 0 to 65535"},
        {{"--grid=8x8", "--grid-spacing=65536", "a"},
         "invalid --grid-spacing '65536': give a number of pixels from 0 to 65535"},
        {{"--grid-margin=1", "a"}, "--grid-margin needs --grid, the size of the sheet's cells"},
        {{"a", "--grid-spacing=0"}, "--grid-spacing needs --grid, the size of the sheet's cells"},
        {{"--grid", "8x8", "--grid"}, "option '--grid' requires an argument"},
    };
    for (const auto& [arguments, error] : cases) {
        const CommandLine parsed = parseCommandLine(arguments);
        EXPECT_EQ(parsed.action, CommandLine::Action::UsageError) << error;
        EXPECT_EQ(parsed.error, error);
    }
}

// Two cells of 200 colours each, 400 in all, then a second cell of 300.
TEST(GridOptions, TheToolSmoothsASheetCellByCell) {
    std::vector<Pixel> pixels;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 41; ++x) {
            // Column 20 is the gap between the cells and gets 999, a colour neither cell has. Left
            // of it x / 21 is 0, giving 0 to 199; right of it 1, giving 200 to 399: x = 21, y = 0
            // makes 200. Two bytes hold the number, so different numbers stay different colours.
            const int color = x == 20 ? 999 : (x / 21) * 200 + (y * 20 + x % 21) % 200;
            pixels.emplace_back(std::uint8_t(color), std::uint8_t(color >> 8), 7);
        }
    }
    TemporaryFolder folder;
    testing_support::writeFile(folder.path() / "sheet.tga",
                               testing_support::tgaOf(41, 20, pixels).bytes());
    const auto run = testing_support::runTool(
        folder.path(), {"-q", "--grid=20x20", "--grid-spacing=1", "-o", "out", "sheet.tga"});
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.exitCode, 0);
    pixsmooth::SmoothOptions options;
    options.grid = {20, 20, 0, 1};
    // The library's result for the same layout is the reference, so this checks that the tool
    // hands the grid on, not particular colours.
    const auto expected = pixsmooth::smooth(pixsmooth::ImageView(41, 20, pixels.data()), options);
    ASSERT_TRUE(expected.ok()) << expected.detail;
    EXPECT_EQ(testing_support::pixelsOfOutput(
                  testing_support::readFile(folder.path() / "out/sheet_filtered.tga")),
              expected.value.pixels);

    // Starting at 21 leaves the first cell and the gap as they were. The numbers run from 1021 to
    // 1420, 400 different colours in one cell.
    for (int y = 0; y < 20; ++y) {
        for (int x = 21; x < 41; ++x) {
            const int color = 1000 + y * 20 + x;
            pixels[std::size_t(y * 41 + x)] =
                Pixel(std::uint8_t(color), std::uint8_t(color >> 8), 9);
        }
    }
    testing_support::writeFile(folder.path() / "sheet.tga",
                               testing_support::tgaOf(41, 20, pixels).bytes());
    const auto refused = testing_support::runTool(
        folder.path(), {"-q", "--grid=20x20", "--grid-spacing=1", "-o", "out", "sheet.tga"});
    // Cells are counted from 1, and the 400 are the second cell's alone, without the first cell's
    // 200.
    EXPECT_EQ(refused.errors, "pixsmooth: sheet.tga: More than 256 colors (400 colors found in "
                              "the cell at column 2, row 1)\n");
    EXPECT_EQ(refused.exitCode, 1);
}

} // namespace
