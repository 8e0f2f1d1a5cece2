// SPDX-License-Identifier: MIT
#pragma once

#include "palette/palette.hpp"
#include "rules/weight_table.hpp"
#include "util/failure.hpp"
#include "util/pixel_buffer.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace pixsmooth::detail {

// A thread count that suits a picture of `width` x `height` pixels: one
// thread per quarter million pixels, at most `maxThreads` (0: the cores the
// process may run on).
unsigned filterThreadCount(int width, int height, unsigned maxThreads = 0);

// Whether a picture of `width` x `height` has pixels to blend, inside its
// frame of one pixel (two when doubled in width).
constexpr bool hasInnerPixels(int width, int height, bool doubled) {
    const int step = doubled ? 2 : 1;
    return width > 2 * step && height > 2 * step;
}

// What the filter keeps of the picture as loaded: its frame, the outer two
// rows and the outer two columns of every row, which is all a pass reads of
// the loaded pixels when the picture comes a band at a time. Kept as loaded,
// so that the hidden colours of transparent pixels there come out as they
// came in, as they do from the whole picture.
class LoadedFrame {
  public:
    LoadedFrame() : LoadedFrame(0, 0) {}
    LoadedFrame(int width, int height);

    // Keeps what the frame needs of row `y`, `width` pixels from `row` on.
    void keepRow(int y, const Pixel* row);
    // The pixel at column `x` of row `y`, which must lie in the frame.
    Pixel at(int x, int y) const;

  private:
    static constexpr int depth = 2;
    int width_;
    int height_;
    // Rows 0 and 1, then rows height - 2 and height - 1.
    std::vector<Pixel> outerRows_;
    // Columns 0, 1, width - 2 and width - 1 of every row.
    std::vector<Pixel> sides_;
};

// Everything the filter pass reads.
struct FilterInput {
    int width = 0;
    int height = 0;
    // The picture as loaded, whose colours the frame keeps.
    std::span<const Pixel> pixels;
    // The palette index of every pixel, in the same order.
    std::span<const std::uint8_t> indices;
    const FilterPalette& palette;
    const WeightTable& weights;
    // Pixels come in equal horizontal pairs: neighbours two columns apart
    // and a frame two pixels wide.
    bool doubled = false;
    // Where the frame's colours come from when `pixels` is empty.
    const LoadedFrame* frame = nullptr;
};

// Where the pass writes: row y of the picture starts `rowStride` pixels
// after row y - 1, row `firstRow` at `first` (a band of rows from
// `firstRow` on, or the whole picture).
struct PixelRows {
    Pixel* first = nullptr;
    std::size_t rowStride = 0;
    int firstRow = 0;

    Pixel* row(int y) const { return first + std::size_t(y - firstRow) * rowStride; }
};

// Told the share of the rows done so far, after each band of rows; false
// stops the pass. Empty: never called.
using ProgressCallback = std::function<bool(double done)>;

// Writes the filtered picture into `target`: a frame of `step` pixels (2 for
// pictures doubled in width, else 1) is copied, every other pixel is blended.
// The rows are shared out among `threadCount` threads; the result does not
// depend on it. Failure::Cancelled when `progress` asked to stop (the target
// then holds some of the rows).
Failure filterInto(const FilterInput& input, PixelRows target, unsigned threadCount,
                   const ProgressCallback& progress = {});

// The filter of a picture that is written band by band: each band of rows
// is filtered as filterInto filters them, on one of `threadCount` threads,
// each of which keeps its blend's scratch from band to band.
class BandFilter {
  public:
    BandFilter(const FilterInput& input, unsigned threadCount);
    ~BandFilter();
    BandFilter(const BandFilter&) = delete;
    BandFilter& operator=(const BandFilter&) = delete;

    // Filters the rows `first` to `last` - 1 into `target` on the calling
    // thread, the pass's thread number `thread`: no two threads at once
    // with the same number.
    void filterRows(unsigned thread, int first, int last, PixelRows target) const;

  private:
    struct Scratches;
    const FilterInput& input_;
    std::unique_ptr<Scratches> scratches_;
};

// The filtered picture in a buffer of its own, as filterInto writes it.
Result<PixelBuffer> filterPicture(const FilterInput& input, unsigned threadCount);
} // namespace pixsmooth::detail
