// SPDX-License-Identifier: MIT
// Sprite sheets smoothed cell by cell: where the cells lie, each cell as a
// picture of its own, the margin and the spacing kept, the limit of 256
// colours per cell, invalid grids, threads, progress and cancel.
#include "filter/sheet_grid.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <pixsmooth/pixsmooth.hpp>
#include <random>
#include <string>
#include <vector>

namespace {

using pixsmooth::Failure;
using pixsmooth::Image;
using pixsmooth::ImageView;
using pixsmooth::Pixel;
using pixsmooth::SheetGrid;
using pixsmooth::SmoothOptions;

const Pixel white(255, 255, 255);
const Pixel black(0, 0, 0);

struct Rectangle {
    int x, y, width, height;
    bool operator==(const Rectangle&) const = default;
};

void PrintTo(const Rectangle& r, std::ostream* out) {
    *out << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}

std::vector<Rectangle> cellRectangles(int width, int height, const SheetGrid& grid) {
    const SheetCells cells(width, height, grid);
    std::vector<Rectangle> rectangles;
    for (std::uint64_t index = 0; index < cells.count(); ++index) {
        const SheetCell cell = cells.cell(index);
        rectangles.push_back({cell.x, cell.y, cell.width, cell.height});
    }
    return rectangles;
}

Pixel& at(Image& picture, int x, int y) {
    return picture.pixels[std::size_t(y) * std::size_t(picture.width) + std::size_t(x)];
}
Pixel at(const Image& picture, int x, int y) {
    return picture.pixels[std::size_t(y) * std::size_t(picture.width) + std::size_t(x)];
}

Image cutOut(const Image& picture, const Rectangle& r) {
    Image cell{r.width, r.height, {}};
    for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x) {
            cell.pixels.push_back(at(picture, x, y));
        }
    }
    return cell;
}

// A picture of `colors` colours in a pattern that the rules blend in many
// places.
Image noise(int width, int height, int colors, unsigned seed) {
    const std::vector<Pixel> palette = {black, white, Pixel(200, 40, 40), Pixel(40, 40, 200)};
    std::mt19937 random(seed);
    Image picture{width, height, {}};
    for (int i = 0; i < width * height; ++i) {
        picture.pixels.push_back(palette[random() % unsigned(colors)]);
    }
    return picture;
}

// `colors` colours, none shared with another call of another `first`.
Image manyColors(int width, int height, int colors, int first) {
    Image picture{width, height, {}};
    for (int i = 0; i < width * height; ++i) {
        const int color = first + i % colors;
        picture.pixels.emplace_back(std::uint8_t(color), std::uint8_t(color >> 8), 7);
    }
    return picture;
}

void paste(Image& sheet, const Image& cell, int left, int top) {
    for (int y = 0; y < cell.height; ++y) {
        for (int x = 0; x < cell.width; ++x) {
            at(sheet, left + x, top + y) = at(cell, x, y);
        }
    }
}

pixsmooth::Result<Image> smoothSheet(const Image& sheet, SheetGrid grid, unsigned threads = 1) {
    SmoothOptions options;
    options.threads = threads;
    options.grid = grid;
    return pixsmooth::smooth(sheet, options);
}

TEST(SheetCells, LieInsideTheMarginOneCellAndSpacingApart) {
    struct Case {
        std::string name;
        int width, height;
        SheetGrid grid;
        std::vector<Rectangle> cells;
    };
    const std::vector<Case> cases = {
        {"whole cells", 8, 4, {4, 4, 0, 0}, {{0, 0, 4, 4}, {4, 0, 4, 4}}},
        {"margin and spacing", 12, 7, {4, 5, 1, 2}, {{1, 1, 4, 5}, {7, 1, 4, 5}}},
        {"the last column and row cut short by the far margin",
         20,
         14,
         {6, 6, 1, 1},
         {{1, 1, 6, 6}, {8, 1, 6, 6}, {15, 1, 4, 6}, {1, 8, 6, 5}, {8, 8, 6, 5}, {15, 8, 4, 5}}},
        {"a remainder of spacing alone is no cell",
         10,
         3,
         {4, 3, 0, 2},
         {{0, 0, 4, 3}, {6, 0, 4, 3}}},
        {"a cell larger than the sheet is the sheet", 5, 3, {100, 100, 0, 0}, {{0, 0, 5, 3}}},
        {"a margin that leaves nothing", 6, 6, {2, 2, 3, 0}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cellRectangles(c.width, c.height, c.grid), c.cells) << c.name;
    }
}

// The 20 x 14 layout of the table above, each cell its own picture of
// blending noise, the margin and the spacing of a colour of their own.
TEST(SheetSmoothing, EachCellIsSmoothedAsAPictureOfItsOwnAndTheRestKept) {
    const SheetGrid grid{6, 6, 1, 1};
    const std::vector<Rectangle> cells = {{1, 1, 6, 6}, {8, 1, 6, 6}, {15, 1, 4, 6},
                                          {1, 8, 6, 5}, {8, 8, 6, 5}, {15, 8, 4, 5}};
    const Pixel gap(0, 255, 0);
    Image sheet{20, 14, std::vector<Pixel>(20 * 14, gap)};
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Rectangle& r = cells[i];
        paste(sheet, noise(r.width, r.height, 3, unsigned(i) + 1), r.x, r.y);
    }
    const auto smoothed = smoothSheet(sheet, grid);
    ASSERT_TRUE(smoothed.ok()) << smoothed.detail;
    Image expected = sheet;
    for (const Rectangle& r : cells) {
        const auto cell = pixsmooth::smooth(cutOut(sheet, r));
        ASSERT_TRUE(cell.ok());
        EXPECT_NE(cell.value.pixels, cutOut(sheet, r).pixels) << "the noise blends somewhere";
        paste(expected, cell.value, r.x, r.y);
    }
    for (int y = 0; y < sheet.height; ++y) {
        for (int x = 0; x < sheet.width; ++x) {
            EXPECT_EQ(at(smoothed.value, x, y), at(expected, x, y)) << "at " << x << ", " << y;
        }
    }
}

// Two 5 x 5 staircases of white on black, a column of spacing apart: each
// takes the blends of a staircase alone, (2, 2) white with weight 82 and
// the background 18 (255 * 82 / 100 = 209), (2, 1) white with 18 (45).
TEST(SheetSmoothing, TwoStaircaseCellsTakeTheBlendsOfOne) {
    Image sheet{11, 5, std::vector<Pixel>(55, Pixel(9, 9, 9))};
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            at(sheet, x, y) = at(sheet, x + 6, y) = x <= y ? white : black;
        }
    }
    const auto smoothed = smoothSheet(sheet, {5, 5, 0, 1});
    ASSERT_TRUE(smoothed.ok()) << smoothed.detail;
    for (const int left : {0, 6}) {
        EXPECT_EQ(at(smoothed.value, left + 2, 2), Pixel(209, 209, 209)) << left;
        EXPECT_EQ(at(smoothed.value, left + 2, 1), Pixel(45, 45, 45)) << left;
        EXPECT_EQ(at(smoothed.value, left + 4, 3), black) << "the cell's frame, " << left;
    }
    for (int y = 0; y < 5; ++y) {
        EXPECT_EQ(at(smoothed.value, 5, y), Pixel(9, 9, 9)) << "spacing at row " << y;
    }
}

// A staircase across two cells side by side: smoothed as one picture the
// pixels on either side of the cells' border blend with each other; as two
// cells they are the cells' frames and keep their colours.
TEST(SheetSmoothing, NoColourBleedsAcrossACellsEdge) {
    Image sheet{10, 6, {}};
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 10; ++x) {
            sheet.pixels.push_back(x <= y + 2 ? white : black);
        }
    }
    const auto whole = pixsmooth::smooth(sheet);
    const auto cells = smoothSheet(sheet, {5, 6, 0, 0});
    ASSERT_TRUE(whole.ok());
    ASSERT_TRUE(cells.ok()) << cells.detail;
    bool blendedAsOne = false;
    for (int y = 1; y < 5; ++y) {
        for (const int x : {4, 5}) {
            blendedAsOne = blendedAsOne || at(whole.value, x, y) != at(sheet, x, y);
            EXPECT_EQ(at(cells.value, x, y), at(sheet, x, y)) << "at " << x << ", " << y;
        }
    }
    EXPECT_TRUE(blendedAsOne) << "the border's pixels blend in the sheet as one picture";
    EXPECT_NE(at(cells.value, 3, 1), at(sheet, 3, 1)) << "the left cell's inside is smoothed";
}

// Cells of one or two pixels on a side are all frame, and a margin that
// leaves no cell keeps every pixel.
TEST(SheetSmoothing, CellsWithoutInsideAndSheetsWithoutCellsAreKept) {
    const Image sheet = noise(9, 9, 4, 5);
    for (const SheetGrid grid : {SheetGrid{1, 9, 0, 0}, SheetGrid{9, 2, 0, 0},
                                 SheetGrid{2, 2, 0, 1}, SheetGrid{3, 3, 5, 0}}) {
        const auto smoothed = smoothSheet(sheet, grid);
        ASSERT_TRUE(smoothed.ok()) << smoothed.detail;
        EXPECT_EQ(smoothed.value.pixels, sheet.pixels)
            << grid.cellWidth << " x " << grid.cellHeight << " margin " << grid.margin;
    }
}

TEST(SheetSmoothing, ACellLargerThanTheSheetSmoothsItAsOnePicture) {
    const Image sheet = noise(12, 9, 3, 6);
    const auto smoothed = smoothSheet(sheet, {64, 64, 0, 0});
    ASSERT_TRUE(smoothed.ok()) << smoothed.detail;
    EXPECT_EQ(smoothed.value.pixels, pixsmooth::smooth(sheet).value.pixels);
}

// Four cells of 200, 150, 250 and 100 colours, 700 in all.
TEST(SheetColors, EachCellHasALimitOfItsOwn) {
    Image sheet{32, 32, std::vector<Pixel>(32 * 32)};
    paste(sheet, manyColors(16, 16, 200, 0), 0, 0);
    paste(sheet, manyColors(16, 16, 150, 200), 16, 0);
    paste(sheet, manyColors(16, 16, 250, 350), 0, 16);
    paste(sheet, manyColors(16, 16, 100, 600), 16, 16);
    ASSERT_EQ(pixsmooth::smooth(sheet).failure, Failure::TooManyColors);

    Image target{32, 32, std::vector<Pixel>(32 * 32)};
    SmoothOptions options;
    options.grid = {16, 16, 0, 0};
    const auto counted = pixsmooth::smoothInto(
        sheet, pixsmooth::MutableImageView(32, 32, target.pixels.data()), options);
    ASSERT_TRUE(counted.ok()) << counted.detail;
    EXPECT_EQ(counted.value.colors, 250u) << "the most of one cell";
    EXPECT_FALSE(counted.value.doubledWidth);
}

// A sheet of 16 x 16 cells, big enough for its cells to be counted on
// several threads, every cell from column 3, row 2 on of 300 colours: the
// first from the top left, row by row, is named, whatever the threads (by
// columns, column 1, row 3 would come first).
TEST(SheetColors, ACellOfTooManyColorsNamesItsColumnAndRow) {
    Image sheet{2048, 2048, std::vector<Pixel>(2048 * 2048, black)};
    for (int index = 16 + 2; index < 16 * 16; ++index) {
        paste(sheet, manyColors(128, 128, 300, index * 300), index % 16 * 128, index / 16 * 128);
    }
    // Several rounds on threads: cells that the threads find at once show a
    // wrong choice among them only now and then.
    for (const unsigned threads : {1u, 8u, 8u, 8u, 8u}) {
        const auto smoothed = smoothSheet(sheet, {128, 128, 0, 0}, threads);
        EXPECT_EQ(smoothed.failure, Failure::TooManyColors);
        EXPECT_EQ(smoothed.cause.field, "colors");
        EXPECT_EQ(smoothed.cause.value, 300u);
        EXPECT_EQ(smoothed.detail, "the cell at column 3, row 2");
        EXPECT_EQ(pixsmooth::failureText(smoothed),
                  "More than 256 colors (300 colors found in the cell at column 3, row 2)")
            << threads << " threads";
    }
}

TEST(SheetGrids, ThatAreNotLayoutsAreRefused) {
    const Image sheet = noise(8, 8, 2, 1);
    Image target{8, 8, std::vector<Pixel>(64)};
    const std::vector<std::pair<SheetGrid, std::string>> grids = {
        {{-4, 4, 0, 0}, "a grid cell of -4 x 4 pixels"},
        {{4, 0, 0, 0}, "a grid cell of 4 x 0 pixels"},
        {{4, -1, 0, 0}, "a grid cell of 4 x -1 pixels"},
        {{4, 4, -1, 0}, "a grid margin of -1 and spacing of 0 pixels"},
        {{4, 4, 0, -2}, "a grid margin of 0 and spacing of -2 pixels"},
        {{65536, 4, 0, 0}, "a grid cell of 65536 x 4 pixels"},
        {{4, 2147483647, 0, 0}, "a grid cell of 4 x 2147483647 pixels"},
        {{4, 4, 65536, 0}, "a grid margin of 65536 and spacing of 0 pixels"},
        {{4, 4, 0, 2147483647}, "a grid margin of 0 and spacing of 2147483647 pixels"},
        {{0, 4, 0, 0}, "a grid's height, margin or spacing without a cell width"},
        {{0, 0, 1, 0}, "a grid's height, margin or spacing without a cell width"},
    };
    for (const auto& [grid, detail] : grids) {
        const auto smoothed = smoothSheet(sheet, grid);
        EXPECT_EQ(smoothed.failure, Failure::InvalidArgument) << detail;
        EXPECT_EQ(smoothed.detail, detail);
        SmoothOptions options;
        options.grid = grid;
        EXPECT_EQ(pixsmooth::smoothInto(
                      sheet, pixsmooth::MutableImageView(8, 8, target.pixels.data()), options)
                      .failure,
                  Failure::InvalidArgument)
            << detail;
    }
}

// Many small cells shared out among the threads (a sheet of a million
// pixels takes four), and two big cells each filtered on several.
TEST(SheetThreads, TheResultDoesNotDependOnTheThreadCount) {
    const std::vector<std::pair<Image, SheetGrid>> sheets = {
        {noise(1030, 1020, 4, 11), {16, 12, 2, 1}},
        {noise(1024, 1024, 3, 12), {512, 1024, 0, 0}},
    };
    for (const auto& [sheet, grid] : sheets) {
        const auto alone = smoothSheet(sheet, grid, 1);
        ASSERT_TRUE(alone.ok()) << alone.detail;
        for (const unsigned threads : {2u, 7u, 0u}) {
            const auto shared = smoothSheet(sheet, grid, threads);
            ASSERT_TRUE(shared.ok()) << shared.detail;
            EXPECT_EQ(shared.value.pixels, alone.value.pixels)
                << threads << " threads, cells of " << grid.cellWidth;
        }
    }
}

TEST(SheetProgress, RisesToTheWholeAndStopsWhenAsked) {
    const Image sheet = noise(200, 150, 3, 3);
    for (const SheetGrid grid : {SheetGrid{8, 8, 0, 0}, SheetGrid{100, 150, 0, 0}}) {
        std::vector<double> shares;
        SmoothOptions options;
        options.threads = 3;
        options.grid = grid;
        options.progress = [&shares](double done) {
            shares.push_back(done);
            return true;
        };
        ASSERT_TRUE(pixsmooth::smooth(sheet, options).ok());
        ASSERT_GT(shares.size(), 2u) << grid.cellWidth;
        EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
        EXPECT_EQ(shares.back(), 1.0);

        int calls = 0;
        options.progress = [&calls](double) { return ++calls < 2; };
        EXPECT_EQ(pixsmooth::smooth(sheet, options).failure, Failure::Cancelled);
        EXPECT_EQ(calls, 2) << "no call after the refusal";
    }
}

} // namespace
