// SPDX-License-Identifier: MIT
// Holds the PNG band reader and writer to the whole-picture decoder and
// encoder. For arbitrary bytes the band reader, in bands of one row, of
// seven rows (into rows with a gap between them) and of all rows, must give
// decodePng's pixels and palette, or its failure with the same detail and
// cause, given again by every later call; a reading that stops early must
// agree with the others on the rows it gave. For each picture that decodes,
// the band writer, in bands of one and of seven rows, must write encodePng's
// bytes, and refuse a row past the end. Besides the sanitizers' own checks
// it aborts when one of these properties breaks.

#include "png/png_band_reader.hpp"
#include "png/png_band_writer.hpp"
#include "png/png_codec.hpp"
#include "png_inputs.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <vector>

using namespace pixsmooth::detail;
using namespace fuzz_support;

namespace {

using pixsmooth::Failure;
using pixsmooth::Pixel;
using Bytes = std::span<const std::uint8_t>;

// As the PNG fuzzer's: every shape of row and pass, a few milliseconds.
constexpr std::uint64_t maxDecodedPixels = std::uint64_t{1} << 18;
// The writer's check encodes the picture six times.
constexpr std::uint64_t maxEncodedPixels = std::uint64_t{1} << 16;
constexpr int sevenRows = 7;
// One input in this many is read under a small memory limit of its own.
constexpr unsigned smallLimitEvery = 4;
// What the gaps between rows hold before a band is read: a reader that
// writes there changes it, unless it writes this very colour.
const Pixel gap(9, 8, 7, 254);

// libspng comes from the system, without coverage instrumentation: these
// counters tell the fuzzer which of the library's reasons turned an input
// down, and at which call of which reading.
constexpr std::size_t outcomeKinds = 256;
[[gnu::used]] __attribute__((section("__libfuzzer_extra_counters")))
std::uint8_t outcomeCounters[outcomeKinds];

void countFailure(const std::string& reason, int reading, int call) {
    const std::size_t kind = std::hash<std::string>{}(reason) + std::size_t(reading) * 31 +
                             std::size_t(std::min(call, 3));
    ++outcomeCounters[kind % outcomeKinds];
}

void require(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "broken property: %s\n", property);
        std::abort();
    }
}

std::uint32_t weightedSum(Bytes input) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        sum += input[i] * std::uint32_t(i + 1);
    }
    return sum;
}

// The library's limit, or for one input in four one the bytes choose,
// about as often below a small picture's pixels as above them.
std::uint64_t memoryLimitFor(Bytes input) {
    const std::uint32_t sum = weightedSum(input);
    return sum % smallLimitEvery == 0 ? std::uint64_t{sum / smallLimitEvery % 4096} * 4
                                      : defaultMemoryLimit;
}

template <typename A, typename B> bool sameFailure(const A& a, const B& b) {
    return a.failure == b.failure && a.detail == b.detail && a.cause.format == b.cause.format &&
           a.cause.field == b.cause.field && a.cause.value == b.cause.value;
}

// What one reading in bands gave: the rows up to its end or its failure.
struct Reading {
    pixsmooth::Result<int> end;
    std::vector<Pixel> rows;
    std::vector<Pixel> palette;
};

// Reads the next band into `band` (rows `stride` pixels apart, `bandRows`
// of them), checks what the call gives and appends the rows it decoded.
pixsmooth::Result<int> readBand(png::BandReader& reader, std::vector<Pixel>& band, int bandRows,
                                std::size_t stride, std::vector<Pixel>& rows) {
    const int width = reader.width();
    const int before = reader.rowsRead();
    std::fill(band.begin(), band.end(), gap);
    auto read = reader.readRows({width, bandRows, band.data(), stride});
    if (!read) {
        return read;
    }
    require(read.value == std::min(bandRows, reader.height() - before),
            "a band holds as many rows as it can, or as are left");
    require(reader.rowsRead() == before + read.value, "the rows read count on");
    for (int y = 0; y < bandRows; ++y) {
        const auto row = band.begin() + std::ptrdiff_t(std::size_t(y) * stride);
        require(std::all_of(row + width, row + std::ptrdiff_t(stride),
                            [](const Pixel& pixel) { return pixel == gap; }),
                "the gap between rows is left alone");
        if (y < read.value) {
            rows.insert(rows.end(), row, row + width);
        }
    }
    return read;
}

Reading readInBands(Bytes file, std::uint64_t memoryLimit, int reading, int bandRows,
                    bool withGaps) {
    Reading result;
    auto opened = png::BandReader::open(file, memoryLimit);
    if (!opened) {
        result.end = {0, opened.failure, opened.detail, opened.cause};
        countFailure(opened.detail, reading, 0);
        return result;
    }
    png::BandReader& reader = opened.value;
    require(reader.width() > 0 && reader.height() > 0, "an opened file has rows");
    result.palette = reader.palette();
    bandRows = std::min(bandRows, reader.height());
    const std::size_t stride = std::size_t(reader.width()) + (withGaps ? 1 : 0);
    std::vector<Pixel> band(stride * std::size_t(bandRows));
    for (int call = 1; reader.rowsRead() < reader.height(); ++call) {
        result.end = readBand(reader, band, bandRows, stride, result.rows);
        if (!result.end) {
            countFailure(result.end.detail, reading, call);
            require(sameFailure(reader.readRows({reader.width(), 1, band.data()}), result.end),
                    "a failure is given again by the next call");
            return result;
        }
    }
    const auto after = reader.readRows({reader.width(), 1, band.data()});
    require(after.ok() && after.value == 0, "no rows past the last");
    result.end = {reader.height()};
    return result;
}

void requireSameAsWhole(const Reading& reading, const pixsmooth::Result<pixsmooth::Image>& whole) {
    require(sameFailure(reading.end, whole), "the bands fail as the whole file does");
    if (whole.ok()) {
        require(reading.rows == whole.value.pixels, "the bands give the whole file's pixels");
        require(reading.palette == whole.value.palette, "the bands give the whole file's palette");
    }
}

// Readings that stop at a failure agree on the rows they gave.
void requireSameRows(const Reading& a, const Reading& b) {
    const std::size_t common = std::min(a.rows.size(), b.rows.size());
    require(std::equal(a.rows.begin(), a.rows.begin() + std::ptrdiff_t(common), b.rows.begin()),
            "readings in bands of other heights give the same rows");
}

// The file the band writer writes of `image` in bands of `bandRows` rows.
std::vector<std::uint8_t> writtenInBands(const pixsmooth::Image& image, const png::Layout& layout,
                                         const png::EncodeSettings& settings, int bandRows) {
    std::vector<std::uint8_t> bytes;
    const png::ByteSink collect = [&](Bytes more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return true;
    };
    auto writer = png::BandWriter::open(image.width, image.height, layout, settings, collect);
    require(writer.ok(), "the band writer opens for a decoded picture");
    for (int y = 0; y < image.height; y += bandRows) {
        const int rows = std::min(bandRows, image.height - y);
        const Pixel* first = image.pixels.data() + std::size_t(y) * image.width;
        const auto written = writer.value.writeRows({image.width, rows, first});
        require(written.ok() && written.value == rows, "the band writer writes each band");
        require(writer.value.rowsWritten() == y + rows, "the rows written count on");
    }
    require(writer.value.finished(), "the band writer ends the file with the last row");
    const std::size_t whole = bytes.size();
    const auto past = writer.value.writeRows({image.width, 1, image.pixels.data()});
    require(past.failure == Failure::InvalidArgument && bytes.size() == whole,
            "a row past the end is refused, and nothing more is written");
    return bytes;
}

// Both kinds of file encodePng writes, with packed indices or not as the
// bytes choose.
void checkWriter(const pixsmooth::Image& image, bool packedIndices) {
    png::EncodeSettings settings = png::defaultEncodeSettings();
    settings.packedIndices = packedIndices;
    const std::array<pixsmooth::EncodeOptions, 2> kinds = {
        pixsmooth::EncodeOptions{.truecolor = true},
        pixsmooth::EncodeOptions{.paletteOrder = image.palette}};
    for (const pixsmooth::EncodeOptions& options : kinds) {
        const auto expected = png::encodePng(image, settings, options);
        require(expected.ok(), "a decoded picture encodes");
        const png::Layout layout = png::layoutOf(image, options, packedIndices);
        for (const int bandRows : {1, sevenRows}) {
            require(writtenInBands(image, layout, settings, bandRows) == expected.value,
                    "the band writer writes encodePng's bytes");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes input(data, size);
    const std::uint64_t pixels = declaredPixels(input);
    if (pixels > maxDecodedPixels && mayHoldPixels(size, pixels)) {
        return -1; // not added to the corpus
    }
    const std::vector<std::uint8_t> file = decodedInput(input);
    const std::uint64_t memoryLimit = memoryLimitFor(input);
    const auto whole = png::decodePng(file, memoryLimit);
    const int allRows = whole.ok() ? whole.value.height : int(png::maxSide);
    const std::array<Reading, 3> readings = {readInBands(file, memoryLimit, 0, 1, false),
                                             readInBands(file, memoryLimit, 1, sevenRows, true),
                                             readInBands(file, memoryLimit, 2, allRows, false)};
    for (const Reading& reading : readings) {
        requireSameAsWhole(reading, whole);
        requireSameRows(reading, readings[0]);
    }
    if (whole.ok() && pixels <= maxEncodedPixels) {
        checkWriter(whole.value, weightedSum(input) / smallLimitEvery % 2 == 0);
    }
    return 0;
}
