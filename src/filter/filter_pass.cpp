// SPDX-License-Identifier: MIT
#include "filter/filter_pass.hpp"

#include "filter/pixel_blend.hpp"
#include "util/large_buffers.hpp"
#include "util/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace pixsmooth::detail {

namespace {

constexpr int minRowsPerTask = 16;
// Progress is told after each band of this many rows: a few hundred times
// for a picture of a few thousand rows.
constexpr int rowsPerProgressBand = 16;
constexpr long long pixelsPerThread = 1 << 18;
// With at least this many tasks a thread, blocks of rows as big as a huge
// page still share the work out evenly.
constexpr int tasksPerThreadForHugePages = 4;

// How the pass shares out its rows: in blocks of rowsPerTask, and with huge
// pages for the filtered picture when each block fills at least one, so that
// no two threads fault on the same huge page but at a block's ends.
struct TaskPlan {
    int rowsPerTask = minRowsPerTask;
    bool hugePages = false;
};

TaskPlan planTasks(int width, int height, unsigned threads) {
    const std::size_t rowBytes = std::max<std::size_t>(1, std::size_t(width) * sizeof(Pixel));
    const auto rowsPerHugePage = static_cast<long long>((hugePageBytes + rowBytes - 1) / rowBytes);
    const long long hugeTasks = (height + rowsPerHugePage - 1) / rowsPerHugePage;
    if (hugeTasks < static_cast<long long>(threads) * tasksPerThreadForHugePages && threads > 1) {
        return {};
    }
    return {static_cast<int>(std::max<long long>(minRowsPerTask, rowsPerHugePage)), true};
}

struct PassGeometry {
    int width;
    int height;
    int step;

    bool isFrameRow(int y) const { return y < step || y >= height - step; }
    int innerBegin() const { return step; }
    int innerEnd() const { return std::max(step, width - step); }
    bool hasInnerPixels() const { return detail::hasInnerPixels(width, height, step == 2); }
};

// The caller's progress callback, called from the pass's threads one at a
// time, with a share that never decreases; once it asks to stop, every
// thread stops at the end of its band. Without a callback, or for a picture
// of a single band, it is never called and costs a test of a flag.
class ProgressReport {
  public:
    ProgressReport(const ProgressCallback& callback, int rows)
        : callback_(callback), rows_(rows),
          reporting_(static_cast<bool>(callback) && rows > rowsPerProgressBand) {}

    // Counts `rows` more rows as done; false once the pass is to stop.
    bool rowsDone(int rows) {
        if (!reporting_) {
            return true;
        }
        const std::lock_guard lock(mutex_);
        if (stopped_.load(std::memory_order_relaxed)) {
            return false;
        }
        done_ += rows;
        stopped_.store(!keepsGoing(), std::memory_order_relaxed);
        return !stopped_.load(std::memory_order_relaxed);
    }

    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

  private:
    // An exception thrown by the callback cannot leave a worker thread; the
    // pass stops as if the callback had asked it to.
    bool keepsGoing() const {
        try {
            return callback_(static_cast<double>(done_) / rows_);
        } catch (...) {
            return false;
        }
    }

    const ProgressCallback& callback_;
    const int rows_;
    const bool reporting_;
    int done_ = 0;
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
};

class FilterPass {
  public:
    FilterPass(const FilterInput& input, int rowsPerTask, PixelRows out)
        : rowsPerTask_(rowsPerTask), input_(input),
          tables_(input.palette, input.weights), geometry_{input.width, input.height,
                                                           input.doubled ? 2 : 1},
          out_(out) {}

    // Threads take blocks of rows from a shared counter until none are left
    // or the progress callback stops them.
    void filterRowsFrom(std::atomic<int>& nextRow, ProgressReport& progress,
                        BlendScratch& scratch) const {
        for (int first = nextRow.fetch_add(rowsPerTask_);
             first < geometry_.height && !progress.stopped();
             first = nextRow.fetch_add(rowsPerTask_)) {
            const int last = std::min(geometry_.height, first + rowsPerTask_);
            for (int band = first; band < last; band += rowsPerProgressBand) {
                const int bandEnd = std::min(last, band + rowsPerProgressBand);
                for (int y = band; y < bandEnd; ++y) {
                    filterRow(y, scratch);
                }
                if (!progress.rowsDone(bandEnd - band)) {
                    return;
                }
            }
        }
    }

    // The rows `first` to `last` - 1, on the calling thread.
    void filterRows(int first, int last, BlendScratch& scratch) const {
        for (int y = first; y < last; ++y) {
            filterRow(y, scratch);
        }
    }

  private:
    void copyPixels(int y, int first, int last) const {
        Pixel* const out = out_.row(y);
        if (input_.pixels.empty()) {
            for (int x = first; x < last; ++x) {
                out[x] = input_.frame->at(x, y);
            }
            return;
        }
        const std::size_t rowStart = std::size_t(y) * geometry_.width;
        for (int x = first; x < last; ++x) {
            out[x] = input_.pixels[rowStart + x];
        }
    }

    void filterRow(int y, BlendScratch& scratch) const {
        if (geometry_.isFrameRow(y) || !geometry_.hasInnerPixels()) {
            copyPixels(y, 0, geometry_.width);
            return;
        }
        const std::size_t rowStart = std::size_t(y) * geometry_.width;
        copyPixels(y, 0, geometry_.innerBegin());
        blendRow(input_.indices.data() + rowStart, geometry_.width, geometry_.step,
                 geometry_.innerBegin(), geometry_.innerEnd(), out_.row(y), tables_, scratch);
        copyPixels(y, geometry_.innerEnd(), geometry_.width);
    }

    const int rowsPerTask_;
    const FilterInput& input_;
    const BlendTables tables_;
    const PassGeometry geometry_;
    const PixelRows out_;
};

// One scratch a thread, on the heap: a scratch is too big for the small
// stacks some platforms give threads, and a failure to allocate one is told
// here, on the calling thread, rather than ending a worker.
using Scratches = std::vector<std::unique_ptr<BlendScratch>>;

Scratches makeScratches(unsigned count) {
    Scratches scratches(count);
    for (auto& scratch : scratches) {
        scratch = std::make_unique<BlendScratch>();
    }
    return scratches;
}

Failure runPass(const FilterInput& input, PixelRows target, unsigned threads, const TaskPlan& plan,
                const ProgressCallback& progress) {
    Scratches scratches;
    try {
        scratches = makeScratches(threads);
    } catch (const std::bad_alloc&) {
        return Failure::NotEnoughMemory;
    }
    const FilterPass pass(input, plan.rowsPerTask, target);
    ProgressReport report(progress, input.height);
    std::atomic<int> nextRow{0};
    runInParallel(threads, [&pass, &nextRow, &report, &scratches](std::size_t thread) {
        pass.filterRowsFrom(nextRow, report, *scratches[thread]);
    });
    return report.stopped() ? Failure::Cancelled : Failure::None;
}

} // namespace

LoadedFrame::LoadedFrame(int width, int height)
    : width_(width), height_(height), outerRows_(std::size_t(2 * depth) * width),
      sides_(std::size_t(2 * depth) * height) {}

// A row or column near both ends (of a picture of fewer than four) is kept
// in both places, and read from the first.
void LoadedFrame::keepRow(int y, const Pixel* row) {
    if (y < depth) {
        std::copy_n(row, width_, outerRows_.data() + std::size_t(y) * width_);
    }
    if (y >= height_ - depth) {
        std::copy_n(row, width_,
                    outerRows_.data() + std::size_t(y - (height_ - 2 * depth)) * width_);
    }
    Pixel* const side = sides_.data() + std::size_t(2 * depth) * y;
    for (int k = 0; k < depth; ++k) {
        if (k < width_) {
            side[k] = row[k];
        }
        if (width_ - depth + k >= 0) {
            side[depth + k] = row[width_ - depth + k];
        }
    }
}

Pixel LoadedFrame::at(int x, int y) const {
    if (y < depth) {
        return outerRows_[std::size_t(y) * width_ + x];
    }
    if (y >= height_ - depth) {
        return outerRows_[std::size_t(y - (height_ - 2 * depth)) * width_ + x];
    }
    const Pixel* const side = sides_.data() + std::size_t(2 * depth) * y;
    return x < depth ? side[x] : side[x - (width_ - 2 * depth)];
}

struct BandFilter::Scratches {
    explicit Scratches(unsigned count) : perThread(makeScratches(count)) {}
    detail::Scratches perThread;
};

BandFilter::BandFilter(const FilterInput& input, unsigned threadCount)
    : input_(input), scratches_(std::make_unique<Scratches>(std::max(1u, threadCount))) {}

BandFilter::~BandFilter() = default;

void BandFilter::filterRows(unsigned thread, int first, int last, PixelRows target) const {
    const FilterPass pass(input_, minRowsPerTask, target);
    pass.filterRows(first, last, *scratches_->perThread[thread]);
}

unsigned filterThreadCount(int width, int height, unsigned maxThreads) {
    const long long pixels = static_cast<long long>(width) * height;
    const unsigned cap = maxThreads == 0 ? usableCores() : maxThreads;
    return static_cast<unsigned>(std::clamp<long long>(pixels / pixelsPerThread, 1, cap));
}

Failure filterInto(const FilterInput& input, PixelRows target, unsigned threadCount,
                   const ProgressCallback& progress) {
    const unsigned threads = std::max(1u, threadCount);
    return runPass(input, target, threads, planTasks(input.width, input.height, threads), progress);
}

Result<PixelBuffer> filterPicture(const FilterInput& input, unsigned threadCount) {
    Result<PixelBuffer> result;
    const unsigned threads = std::max(1u, threadCount);
    const TaskPlan plan = planTasks(input.width, input.height, threads);
    try {
        // Untouched until the pass fills it, so that the threads fault its
        // pages in, each in its own blocks of rows.
        result.value = PixelBuffer(input.pixels.size());
    } catch (const std::bad_alloc&) {
        result.failure = Failure::NotEnoughMemory;
        return result;
    }
    if (plan.hugePages) {
        adviseHugePages(result.value.data(), result.value.size() * sizeof(Pixel));
    }
    const PixelRows target{result.value.data(), std::size_t(input.width)};
    result.failure = runPass(input, target, threads, plan, {});
    return result;
}
} // namespace pixsmooth::detail
