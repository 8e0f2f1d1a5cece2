// SPDX-License-Identifier: MIT
#pragma once

#include "filter/smooth.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace pixsmooth::detail {

using pixsmooth::SheetGrid;

// Why `grid` is no layout of a sheet; empty when it is one, or no grid.
std::string gridProblem(const SheetGrid& grid);

// Where one cell lies in its sheet, and its place in the grid (from 0).
struct SheetCell {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int column = 0;
    int row = 0;
};

// The cells of a sheet of `width` x `height` pixels laid out by a valid,
// non-empty `grid`, counted left to right, then top to bottom, without a
// list of them: a sheet of cells of one pixel has billions.
class SheetCells {
  public:
    SheetCells(int width, int height, const SheetGrid& grid);

    std::uint64_t count() const { return std::uint64_t(columns_) * std::uint64_t(rows_); }
    SheetCell cell(std::uint64_t index) const;
    // The pixels of all the cells together.
    std::uint64_t pixels() const;

  private:
    static std::uint64_t coveredAlong(int count, int side, int cell, int margin, int spacing);

    int columns_;
    int rows_;
    int sheetWidth_;
    int sheetHeight_;
    SheetGrid grid_;
};

// As smoothPixels, each cell of the sheet smoothed as a picture of its own
// and the pixels outside every cell copied. The colour count is the most
// of any cell, doubled in width when every cell is. Failures: those of
// smoothPixels, TooManyColors naming the first cell of more than 256
// colours in its detail ("the cell at column 3, row 2", from 1).
Result<ColorCount> smoothSheet(std::span<const Pixel> pixels, int width, int height,
                               const SheetGrid& grid, const SmoothSettings& settings,
                               const std::function<PixelRows()>& target);
} // namespace pixsmooth::detail
