// SPDX-License-Identifier: MIT
#include "filter/sheet_grid.hpp"

#include "palette/palette.hpp"
#include "util/parallel.hpp"
#include "util/pixel_buffer.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <new>

namespace pixsmooth::detail {

namespace {

// Cells along one side of the sheet: they start `margin` in and end where
// the margin on the far side starts, one every cell + spacing pixels.
int cellsAlong(int side, int cell, int margin, int spacing) {
    const long long inner = static_cast<long long>(side) - 2LL * margin;
    const long long pitch = static_cast<long long>(cell) + spacing;
    return inner > 0 ? static_cast<int>((inner + pitch - 1) / pitch) : 0;
}

// Where cell `index` along a side starts, and its length, cut short by the
// far margin.
std::pair<int, int> cellSpan(int index, int side, int cell, int margin, int spacing) {
    const long long start = margin + static_cast<long long>(index) * (cell + spacing);
    const long long end = static_cast<long long>(side) - margin;
    return {static_cast<int>(start), static_cast<int>(std::min<long long>(cell, end - start))};
}

// A sheet of at most this many rows tells no progress, as a picture of one
// band of rows does not.
constexpr int rowsWithoutProgress = 16;
// Progress is told at most this many times: a few hundred, as for a picture.
constexpr std::uint64_t progressSteps = 256;

// The caller's progress callback over all the cells, told the share of the
// cells' pixels done, one call at a time and never decreasing. Once it asks
// to stop, no cell starts.
class SheetProgress {
  public:
    SheetProgress(const ProgressCallback& callback, std::uint64_t totalPixels, int sheetHeight)
        : callback_(callback), total_(totalPixels),
          reporting_(static_cast<bool>(callback) && totalPixels > 0 &&
                     sheetHeight > rowsWithoutProgress) {}

    bool reporting() const { return reporting_; }
    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

    // Counts `pixels` more as done; false once the work is to stop.
    bool pixelsDone(std::uint64_t pixels) {
        if (!reporting_) {
            return true;
        }
        const std::lock_guard lock(mutex_);
        if (stopped()) {
            return false;
        }
        done_ += pixels;
        const std::uint64_t step = done_ * progressSteps / total_;
        if (step > lastStep_) {
            lastStep_ = step;
            stopped_.store(!keepsGoing(), std::memory_order_relaxed);
        }
        return !stopped();
    }

  private:
    // An exception of the callback cannot leave a worker thread: it stops
    // the work as a refusal would.
    bool keepsGoing() const {
        try {
            return callback_(static_cast<double>(done_) / static_cast<double>(total_));
        } catch (...) {
            return false;
        }
    }

    const ProgressCallback& callback_;
    const std::uint64_t total_;
    const bool reporting_;
    std::uint64_t done_ = 0;
    std::uint64_t lastStep_ = 0;
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
};

// The first failure the workers meet; the others are dropped.
class FirstFailure {
  public:
    void record(Failure failure) {
        Failure none = Failure::None;
        failure_.compare_exchange_strong(none, failure);
    }
    Failure get() const { return failure_.load(); }

  private:
    std::atomic<Failure> failure_{Failure::None};
};

void copyCell(std::span<const Pixel> sheet, int sheetWidth, const SheetCell& cell,
              PixelBuffer& into) {
    into.resize(std::size_t(cell.width) * std::size_t(cell.height));
    for (int y = 0; y < cell.height; ++y) {
        const std::size_t from = std::size_t(cell.y + y) * std::size_t(sheetWidth) + cell.x;
        std::copy_n(sheet.begin() + std::ptrdiff_t(from), cell.width,
                    into.begin() + std::ptrdiff_t(std::size_t(y) * cell.width));
    }
}

// Runs work(cell, scratch) on the cells in order of their index, shared out
// among `workers` threads, each with a buffer of its own for a cell's
// pixels, until every cell is done or `work` returns false. A cell is
// started only when every cell before it has been.
template <typename Work>
void forEachCell(const SheetCells& cells, unsigned workers, FirstFailure& failure,
                 const Work& work) {
    std::atomic<std::uint64_t> next{0};
    runInParallel(workers, [&](std::size_t) {
        try {
            PixelBuffer scratch;
            for (std::uint64_t index = next++; index < cells.count(); index = next++) {
                if (!work(index, cells.cell(index), scratch)) {
                    return;
                }
            }
        } catch (const std::bad_alloc&) {
            failure.record(Failure::NotEnoughMemory);
        }
    });
}

// What counting every cell's colours found.
struct CellColors {
    std::atomic<std::uint64_t> firstTooMany{std::numeric_limits<std::uint64_t>::max()};
    std::atomic<std::size_t> most{0};
    std::atomic<bool> allDoubled{true};
};

// The sheet's cells and how they are worked on.
class SheetSmoothing {
  public:
    SheetSmoothing(std::span<const Pixel> pixels, int width, int height, const SheetGrid& grid,
                   const SmoothSettings& settings)
        : pixels_(pixels), width_(width), height_(height), cells_(width, height, grid),
          settings_(settings), workers_(static_cast<unsigned>(std::clamp<std::uint64_t>(
                                   cells_.count(), 1, std::max(1u, settings.threads)))),
          threadsPerCell_(std::max(1u, settings.threads / workers_)) {}

    // Every cell's colours are counted before a pixel is written, so that a
    // sheet refused for its colours gets no result buffer.
    Result<ColorCount> countCellColors() {
        FirstFailure failure;
        forEachCell(
            cells_, workers_, failure,
            [this, &failure](std::uint64_t index, const SheetCell& cell, PixelBuffer& scratch) {
                return countCell(index, cell, scratch, failure);
            });
        if (failure.get() != Failure::None) {
            return {{}, failure.get()};
        }
        if (colors_.firstTooMany != std::numeric_limits<std::uint64_t>::max()) {
            return tooManyColors(cells_.cell(colors_.firstTooMany));
        }
        return {{colors_.most, cells_.count() > 0 && colors_.allDoubled}};
    }

    // The margin and the spacing keep their pixels: the whole sheet is
    // copied, then each cell smoothed over its copy.
    Failure smoothCells(PixelRows target) {
        for (int y = 0; y < height_; ++y) {
            std::copy_n(pixels_.begin() + std::ptrdiff_t(std::size_t(y) * width_), width_,
                        target.row(y));
        }
        SheetProgress progress(settings_.progress, cells_.pixels(), height_);
        FirstFailure failure;
        forEachCell(cells_, workers_, failure,
                    [&](std::uint64_t, const SheetCell& cell, PixelBuffer& scratch) {
                        const Failure smoothed = smoothCell(cell, scratch, target, progress);
                        failure.record(smoothed);
                        return smoothed == Failure::None && !progress.stopped();
                    });
        return progress.stopped() ? Failure::Cancelled : failure.get();
    }

  private:
    bool countCell(std::uint64_t index, const SheetCell& cell, PixelBuffer& scratch,
                   FirstFailure& failure) {
        if (index > colors_.firstTooMany) {
            return false;
        }
        copyCell(pixels_, width_, cell, scratch);
        const Result<ColorCount> counted = countPictureColors(scratch, cell.width, cell.height);
        if (!counted) {
            failure.record(counted.failure);
            return false;
        }
        if (counted.value.colors > std::size_t(maxPaletteSize)) {
            std::uint64_t first = colors_.firstTooMany;
            while (index < first && !colors_.firstTooMany.compare_exchange_weak(first, index)) {
            }
            return false;
        }
        std::size_t most = colors_.most;
        while (counted.value.colors > most &&
               !colors_.most.compare_exchange_weak(most, counted.value.colors)) {
        }
        if (!counted.value.doubledWidth) {
            colors_.allDoubled = false;
        }
        return true;
    }

    Result<ColorCount> tooManyColors(const SheetCell& cell) const {
        PixelBuffer scratch;
        copyCell(pixels_, width_, cell, scratch);
        return {{},
                Failure::TooManyColors,
                "the cell at column " + std::to_string(cell.column + 1) + ", row " +
                    std::to_string(cell.row + 1),
                {"", "colors", countColors(scratch)}};
    }

    Failure smoothCell(const SheetCell& cell, PixelBuffer& scratch, PixelRows target,
                       SheetProgress& progress) const {
        copyCell(pixels_, width_, cell, scratch);
        const std::uint64_t pixels = std::uint64_t(cell.width) * std::uint64_t(cell.height);
        std::uint64_t told = 0;
        ProgressCallback cellProgress;
        if (progress.reporting()) {
            cellProgress = [&progress, &told, pixels](double done) {
                const auto now = static_cast<std::uint64_t>(done * static_cast<double>(pixels));
                const std::uint64_t more = std::min(now, pixels) - std::min(told, pixels);
                told = std::max(told, now);
                return progress.pixelsDone(more);
            };
        }
        const SmoothSettings settings{settings_.weights,
                                      filterThreadCount(cell.width, cell.height, threadsPerCell_),
                                      cellProgress};
        const PixelRows cellTarget{target.row(cell.y) + cell.x, target.rowStride};
        const Result<ColorCount> smoothed = smoothPixels(scratch, cell.width, cell.height, settings,
                                                         [cellTarget] { return cellTarget; });
        if (smoothed.ok() && !progress.pixelsDone(pixels - std::min(told, pixels))) {
            return Failure::Cancelled;
        }
        return smoothed.failure;
    }

    std::span<const Pixel> pixels_;
    int width_;
    int height_;
    SheetCells cells_;
    const SmoothSettings& settings_;
    unsigned workers_;
    unsigned threadsPerCell_;
    CellColors colors_;
};

} // namespace

std::string gridProblem(const SheetGrid& grid) {
    if (grid.cellWidth == 0) {
        const bool empty = grid.cellHeight == 0 && grid.margin == 0 && grid.spacing == 0;
        return empty ? std::string() : "a grid's height, margin or spacing without a cell width";
    }
    // No side is longer than largestSide: larger values would lay out no
    // cell, and their sums would overflow.
    constexpr int most = pixsmooth::largestSide;
    if (grid.cellWidth < 0 || grid.cellHeight < 1 || grid.cellWidth > most ||
        grid.cellHeight > most) {
        return "a grid cell of " + std::to_string(grid.cellWidth) + " x " +
               std::to_string(grid.cellHeight) + " pixels";
    }
    if (grid.margin < 0 || grid.spacing < 0 || grid.margin > most || grid.spacing > most) {
        return "a grid margin of " + std::to_string(grid.margin) + " and spacing of " +
               std::to_string(grid.spacing) + " pixels";
    }
    return {};
}

SheetCells::SheetCells(int width, int height, const SheetGrid& grid)
    : columns_(cellsAlong(width, grid.cellWidth, grid.margin, grid.spacing)),
      rows_(cellsAlong(height, grid.cellHeight, grid.margin, grid.spacing)), sheetWidth_(width),
      sheetHeight_(height), grid_(grid) {}

// The pixels of the cells along a side: all of a cell's length but the
// last's, which may be cut short.
std::uint64_t SheetCells::coveredAlong(int count, int side, int cell, int margin, int spacing) {
    if (count == 0) {
        return 0;
    }
    return std::uint64_t(count - 1) * std::uint64_t(cell) +
           std::uint64_t(cellSpan(count - 1, side, cell, margin, spacing).second);
}

std::uint64_t SheetCells::pixels() const {
    return coveredAlong(columns_, sheetWidth_, grid_.cellWidth, grid_.margin, grid_.spacing) *
           coveredAlong(rows_, sheetHeight_, grid_.cellHeight, grid_.margin, grid_.spacing);
}

SheetCell SheetCells::cell(std::uint64_t index) const {
    const auto column = static_cast<int>(index % std::uint64_t(columns_));
    const auto row = static_cast<int>(index / std::uint64_t(columns_));
    const auto [x, width] =
        cellSpan(column, sheetWidth_, grid_.cellWidth, grid_.margin, grid_.spacing);
    const auto [y, height] =
        cellSpan(row, sheetHeight_, grid_.cellHeight, grid_.margin, grid_.spacing);
    return {x, y, width, height, column, row};
}

Result<ColorCount> smoothSheet(std::span<const Pixel> pixels, int width, int height,
                               const SheetGrid& grid, const SmoothSettings& settings,
                               const std::function<PixelRows()>& target) {
    SheetSmoothing sheet(pixels, width, height, grid, settings);
    Result<ColorCount> counted = sheet.countCellColors();
    if (!counted) {
        return counted;
    }
    counted.failure = sheet.smoothCells(target());
    return counted;
}
} // namespace pixsmooth::detail
