// SPDX-License-Identifier: MIT
#include "stream/picture_stream.hpp"

#include "util/large_buffers.hpp"
#include "util/parallel.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <unordered_set>

namespace pixsmooth::detail {

namespace {

// Pass one's bands stay in the cache between their reading, indexing and
// writing; pass two's give each thread a few blocks of rows.
constexpr std::size_t pixelsPerReadBand = std::size_t{1} << 18;
constexpr std::size_t pixelsPerFilterBand = std::size_t{1} << 18;
constexpr std::size_t filterBandPixelsPerThread = std::size_t{1} << 16;

int rowsPerBand(int width, int height, std::size_t pixels, int asked) {
    if (asked > 0) {
        return std::min(asked, std::max(1, height));
    }
    const std::size_t rows = pixels / std::size_t(std::max(1, width));
    return static_cast<int>(std::clamp<std::size_t>(rows, 1, std::size_t(height)));
}

// Each band is made on the calling thread while the band before it is
// written on a second one, each in a buffer of its own: make(band, buffer)
// gives the band's failure, which ends the run; write(buffer) takes it.
template <typename Make, typename Write>
Failure runBands(int height, int bandRows, std::array<PixelBuffer, 2>& buffers, const Make& make,
                 const Write& write) {
    const int bandCount = (height + bandRows - 1) / bandRows;
    Failure failure = Failure::None;
    for (int band = 0; band <= bandCount && failure == Failure::None; ++band) {
        runInParallel(2, [&](std::size_t part) {
            if (part == 0 && band < bandCount) {
                failure = make(band, buffers[std::size_t(band) % 2]);
            } else if (part == 1 && band > 0) {
                write(buffers[std::size_t(band - 1) % 2]);
            }
        });
    }
    return failure;
}

// The colours of a picture of more than 256, counted once the palette is
// full, told apart as indexPixels tells them: every fully transparent
// pixel is one colour.
class ColorCounter {
  public:
    explicit ColorCounter(const Palette& palette) {
        for (int i = 0; i < palette.count; ++i) {
            add(palette.colors[std::size_t(i)]);
        }
    }
    void add(const Pixel& pixel) {
        std::uint32_t word = 0;
        if (pixel.alpha != 0) {
            std::memcpy(&word, &pixel, sizeof word);
        }
        keys_.insert(word);
    }
    std::size_t count() const { return keys_.size(); }

  private:
    std::unordered_set<std::uint32_t> keys_;
};

// Pass one over one picture.
class Indexing {
  public:
    Indexing(BandSource& source, StreamedPicture& picture) : source_(source), picture_(picture) {}

    // Reads band `band` of `bandRows` rows into `pixels`, keeps its frame and
    // indexes it.
    Failure readBand(int band, int bandRows, PixelBuffer& pixels) {
        const int first = band * bandRows;
        const int rows = std::min(bandRows, picture_.height - first);
        const std::size_t width = std::size_t(picture_.width);
        pixels.resize(std::size_t(rows) * width);
        if (const Failure failure = source_.readRows(rows, pixels); failure != Failure::None) {
            return failure;
        }
        for (int row = 0; row < rows; ++row) {
            picture_.frame.keepRow(first + row, pixels.data() + std::size_t(row) * width);
        }
        if (counter_) {
            countColors(pixels);
            return Failure::None;
        }
        if (!index(first, rows, pixels)) {
            counter_ = std::make_unique<ColorCounter>(indexer_.palette());
            countColors(pixels);
            return Failure::None;
        }
        for (int row = 0; row < rows && picture_.doubledWidth; ++row) {
            picture_.doubledWidth = rowHasEqualPairs(rowIndices(first + row), picture_.width);
        }
        return Failure::None;
    }

    // The palette, or the colour count of a picture of too many colours.
    std::optional<std::size_t> colorsBeyondPalette() const {
        if (counter_) {
            return counter_->count();
        }
        return std::nullopt;
    }
    const Palette& palette() const { return indexer_.palette(); }

  private:
    std::uint8_t* rowIndices(int y) const {
        return picture_.indices.data() + std::size_t(y) * std::size_t(picture_.width);
    }

    // Three-byte pixels are indexed as stored, without their widening.
    bool index(int first, int rows, const PixelBuffer& pixels) {
        const std::size_t width = std::size_t(picture_.width);
        if (source_.bgrRow(0) == nullptr) {
            return indexer_.indexPixels(pixels, {rowIndices(first), std::size_t(rows) * width});
        }
        for (int row = 0; row < rows; ++row) {
            if (!indexer_.indexBgr({source_.bgrRow(row), 3 * width},
                                   {rowIndices(first + row), width})) {
                return false;
            }
        }
        return true;
    }

    void countColors(const PixelBuffer& pixels) {
        for (const Pixel& pixel : pixels) {
            counter_->add(pixel);
        }
    }

    BandSource& source_;
    StreamedPicture& picture_;
    ColorIndexer indexer_;
    std::unique_ptr<ColorCounter> counter_;
};

void allocate(StreamedPicture& picture, int width, int height) {
    picture.width = width;
    picture.height = height;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    picture.indices.reserve(pixels);
    adviseHugePages(picture.indices.data(), pixels);
    picture.indices.resize(pixels);
    picture.frame = LoadedFrame(width, height);
    picture.doubledWidth = true;
}

} // namespace

Result<StreamedPicture> readInBands(BandSource& source, BandSink& loaded, int bandRows) {
    Result<StreamedPicture> result;
    try {
        allocate(result.value, source.width(), source.height());
        Indexing indexing(source, result.value);
        const int rows = rowsPerBand(source.width(), source.height(), pixelsPerReadBand, bandRows);
        std::array<PixelBuffer, 2> buffers;
        result.failure = runBands(
            source.height(), rows, buffers,
            [&](int band, PixelBuffer& pixels) { return indexing.readBand(band, rows, pixels); },
            [&](const PixelBuffer& pixels) { loaded.writeRows(pixels); });
        if (result.failure == Failure::None) {
            if (const auto colors = indexing.colorsBeyondPalette()) {
                result.failure = Failure::TooManyColors;
                result.cause = pixsmooth::FailureCause{"", "colors", *colors};
            }
        }
        result.value.palette = indexing.palette();
    } catch (const std::bad_alloc&) {
        result.failure = Failure::NotEnoughMemory;
    }
    if (result.failure != Failure::None) {
        result.value = {};
    }
    return result;
}

Failure filterInBands(const StreamedPicture& picture, const FilterPalette& palette,
                      const WeightTable& weights, BandSink& filtered, unsigned threadCount,
                      int bandRows) {
    try {
        const FilterInput input{picture.width,        picture.height, {},
                                picture.indices,      palette,        weights,
                                picture.doubledWidth, &picture.frame};
        BandFilter filter(input, threadCount);
        const int rows = rowsPerBand(
            picture.width, picture.height,
            std::max(pixelsPerFilterBand, filterBandPixelsPerThread * std::max(1u, threadCount)),
            bandRows);
        std::array<PixelBuffer, 2> buffers;
        return runBands(
            picture.height, rows, buffers,
            [&](int band, PixelBuffer& pixels) {
                const int first = band * rows;
                const int last = std::min(picture.height, first + rows);
                pixels.resize(std::size_t(last - first) * std::size_t(picture.width));
                filter.filterRows(first, last, {pixels.data(), std::size_t(picture.width), first},
                                  [](int, int) {});
                return Failure::None;
            },
            [&](const PixelBuffer& pixels) { filtered.writeRows(pixels); });
    } catch (const std::bad_alloc&) {
        return Failure::NotEnoughMemory;
    }
}

} // namespace pixsmooth::detail
