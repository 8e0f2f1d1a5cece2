// SPDX-License-Identifier: MIT
#include "filter/filter_pass.hpp"

#include "filter/pixel_blend.hpp"
#include "util/large_buffers.hpp"
#include "util/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <new>

namespace pixsmooth::detail {

namespace {

constexpr int minRowsPerTask = 16;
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

class FilterPass {
  public:
    FilterPass(const FilterInput& input, int rowsPerTask, std::vector<Pixel>& out)
        : rowsPerTask_(rowsPerTask), input_(input),
          tables_(input.palette, input.weights), geometry_{input.width, input.height,
                                                           input.doubled ? 2 : 1},
          out_(out) {}

    // Threads take blocks of rows from a shared counter until none are left.
    void filterRowsFrom(std::atomic<int>& nextRow) const {
        BlendScratch scratch;
        for (int first = nextRow.fetch_add(rowsPerTask_); first < geometry_.height;
             first = nextRow.fetch_add(rowsPerTask_)) {
            const int last = std::min(geometry_.height, first + rowsPerTask_);
            for (int y = first; y < last; ++y) {
                filterRow(y, scratch);
            }
        }
    }

  private:
    void copyPixels(int y, int first, int last) const {
        const std::size_t rowStart = std::size_t(y) * geometry_.width;
        for (int x = first; x < last; ++x) {
            out_[rowStart + x] = input_.pixels[rowStart + x];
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
                 geometry_.innerBegin(), geometry_.innerEnd(), out_.data() + rowStart, tables_,
                 scratch);
        copyPixels(y, geometry_.innerEnd(), geometry_.width);
    }

    const int rowsPerTask_;
    const FilterInput& input_;
    const BlendTables tables_;
    const PassGeometry geometry_;
    std::vector<Pixel>& out_;
};

} // namespace

unsigned filterThreadCount(int width, int height, unsigned maxThreads) {
    const long long pixels = static_cast<long long>(width) * height;
    const unsigned cap = maxThreads == 0 ? usableCores() : maxThreads;
    return static_cast<unsigned>(std::clamp<long long>(pixels / pixelsPerThread, 1, cap));
}

Result<std::vector<Pixel>> filterPicture(const FilterInput& input, unsigned threadCount) {
    Result<std::vector<Pixel>> result;
    const unsigned threads = std::max(1u, threadCount);
    const TaskPlan plan = planTasks(input.width, input.height, threads);
    try {
        result.value = std::vector<Pixel>(input.pixels.size());
    } catch (const std::bad_alloc&) {
        result.failure = Failure::NotEnoughMemory;
        return result;
    }
    if (plan.hugePages) {
        adviseHugePages(result.value.data(), result.value.size() * sizeof(Pixel));
    }
    const FilterPass pass(input, plan.rowsPerTask, result.value);
    std::atomic<int> nextRow{0};
    runInParallel(threads, [&pass, &nextRow](std::size_t) { pass.filterRowsFrom(nextRow); });
    return result;
}
} // namespace pixsmooth::detail
