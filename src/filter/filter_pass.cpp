#include "filter/filter_pass.hpp"

#include "filter/pixel_blend.hpp"
#include "rules/weight_table.hpp"
#include "state/parallel.hpp"
#include "state/state.hpp"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

namespace {

constexpr int rowsPerTask = 16;
constexpr long long pixelsPerThread = 1 << 18;

struct PassGeometry {
    int width;
    int height;
    int step;

    bool isFrameRow(int y) const { return y < step || y >= height - step; }
    int innerBegin() const { return step; }
    int innerEnd() const { return std::max(step, width - step); }
    bool hasInnerPixels() const { return width > 2 * step && height > 2 * step; }
};

void copyPixels(int y, int first, int last, const PassGeometry& geometry) {
    const std::size_t rowStart = std::size_t(y) * geometry.width;
    for (int x = first; x < last; ++x) {
        const Color& source = colorPixels[rowStart + x];
        filteredPixels[rowStart + x].setBytes(Color(source.red, source.green, source.blue, 255));
    }
}

void filterRow(int y, const PassGeometry& geometry) {
    if (geometry.isFrameRow(y) || !geometry.hasInnerPixels()) {
        copyPixels(y, 0, geometry.width, geometry);
        return;
    }
    const std::size_t rowStart = std::size_t(y) * geometry.width;
    copyPixels(y, 0, geometry.innerBegin(), geometry);
    blendRow(indexMap.data() + rowStart, geometry.width, geometry.step, geometry.innerBegin(),
             geometry.innerEnd(), filteredPixels.data() + rowStart);
    copyPixels(y, geometry.innerEnd(), geometry.width, geometry);
}

// Threads take blocks of rows from a shared counter until none are left.
void filterRowsFrom(std::atomic<int>& nextRow, const PassGeometry& geometry) {
    for (int first = nextRow.fetch_add(rowsPerTask); first < geometry.height;
         first = nextRow.fetch_add(rowsPerTask)) {
        const int last = std::min(geometry.height, first + rowsPerTask);
        for (int y = first; y < last; ++y) {
            filterRow(y, geometry);
        }
    }
}

} // namespace

unsigned filterThreadCount(int width, int height) {
    const long long pixels = static_cast<long long>(width) * height;
    const unsigned cores = usableCores();
    return static_cast<unsigned>(std::clamp<long long>(pixels / pixelsPerThread, 1, cores));
}

Failure filterImage(unsigned threadCount) {
    try {
        // No huge pages here: the threads fill neighbouring blocks of rows,
        // and would queue on the fault of the one huge page they share.
        filteredPixels = std::vector<Color>(colorPixels.size());
    } catch (const std::bad_alloc&) {
        return Failure::NotEnoughMemory;
    }
    const PassGeometry geometry{imageWidth, imageHeight, doubledWidth ? 2 : 1};
    // Built before the threads start, which then only read it. A picture
    // without inner pixels never needs it.
    if (geometry.hasInnerPixels()) {
        buildWeightTable();
    }
    std::atomic<int> nextRow{0};
    runInParallel(std::max(1u, threadCount),
                  [&nextRow, &geometry](std::size_t) { filterRowsFrom(nextRow, geometry); });
    return Failure::None;
}

// The writer leaves its buffer untouched, so the filtered pixels are handed on
// rather than copied.
void copyFilteredResult() {
    resultPixels = filteredPixels;
}
